#!/bin/sh
# Runs one libFuzzer harness over the seed corpus and a fixed number of further inputs (a
# count, never a time), inside a temporary folder of its own, with the same verdict on every
# machine: the seeds are replayed one by one, then given to the mutation run as a list in the
# order of their names (never the folder's own order, which libFuzzer would read a corpus
# folder in), with a fixed random seed, in one process (not libFuzzer's own -jobs or
# -workers) and without reloading. With -j JOBS the RUNS are shared out among JOBS such runs side by side, each
# with a random seed of its own (1, 2, ...) and a corpus of its own. The folder is removed
# when nothing was found; otherwise it is kept, with the input that failed, and named. With
# KEEP, the inputs the runs made are copied there. With -m, only the mutation runs: the seeds
# are not replayed one by one first (for a caller that only compares mutation runs).
#   run_harness.sh [-m] [-j JOBS] HARNESS SEEDS RUNS [KEEP]
set -u
jobs=1 replay=true
if [ "${1:-}" = -m ]; then replay=false; shift; fi
if [ "${1:-}" = -j ]; then jobs=$2; shift 2; fi
harness=$(realpath "$1") seeds=$(realpath "$2") runs=$3 keep=${4:-}
work=$(mktemp -d "${TMPDIR:-/tmp}/intro-fuzz-XXXXXX") || exit 1
(cd "$seeds" && find . -maxdepth 1 -type f -printf '%f\n' | LC_ALL=C sort) >"$work/names"
list=
while IFS= read -r name; do list="$list${list:+,}$seeds/$name"; done <"$work/names"
echo "$list" >"$work/seeds"
fail() {
  echo "run_harness.sh: $1; the failing input is kept in $work" >&2
  exit "$2"
}
# Every seed and past finding once, by itself, each in a process of its own, side by side;
# the first that fails in the order of their names is reported.
if $replay; then
  mkdir "$work/replays"
  i=0
  while IFS= read -r name; do
    i=$((i + 1))
    mkdir "$work/replays/$i"
    (cd "$work/replays/$i" && "$harness" -runs=1 -artifact_prefix="$work/" "$seeds/$name" \
       >log 2>&1; echo $? >status) &
  done <"$work/names"
  wait
  i=0
  while IFS= read -r name; do
    i=$((i + 1))
    [ "$(cat "$work/replays/$i/status")" = 0 ] ||
      { cat "$work/replays/$i/log" >&2; fail "$name fails" 1; }
  done <"$work/names"
  rm -rf "$work/replays"
fi
# New inputs go into each job's empty corpus folder; the seeds stay as they are. The first
# job also takes what is left of RUNS over JOBS.
job=1
while [ "$job" -le "$jobs" ]; do
  mkdir -p "$work/job-$job/corpus"
  share=$((runs / jobs))
  [ "$job" -gt 1 ] || share=$((share + runs % jobs))
  (cd "$work/job-$job" && "$harness" -seed="$job" -runs="$share" -reload=0 \
     -artifact_prefix="$work/" -seed_inputs=@"$work/seeds" corpus >log 2>&1; echo $? >status) &
  job=$((job + 1))
done
wait
job=1
while [ "$job" -le "$jobs" ]; do
  status=$(cat "$work/job-$job/status")
  cat "$work/job-$job/log" >&2
  [ "$status" -eq 0 ] || fail "a mutation failed (job $job of $jobs)" "$status"
  job=$((job + 1))
done
if [ -n "$keep" ]; then cp "$work"/job-*/corpus/* "$keep"/ 2>/dev/null; fi
rm -rf "$work"
