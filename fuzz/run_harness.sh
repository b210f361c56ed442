#!/bin/sh
# Runs one libFuzzer harness over the seed corpus and a fixed number of further inputs (a
# count, never a time), inside a temporary folder of its own, with the same verdict on every
# machine: the seeds are replayed one by one, then given to the mutation run as a list in the
# order of their names (never the folder's own order, which libFuzzer would read a corpus
# folder in), with a fixed random seed, in one process (no jobs or workers) and without
# reloading. With -j PARTS the RUNS are shared out among PARTS such runs side by side, each
# with a random seed of its own (1, 2, ...) and a corpus of its own. The folder is removed
# when nothing was found; otherwise it is kept, with the input that failed, and named. With
# KEEP, the inputs the runs made are copied there.
#   run_harness.sh [-j PARTS] HARNESS SEEDS RUNS [KEEP]
set -u
parts=1
if [ "${1:-}" = -j ]; then parts=$2; shift 2; fi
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
# New inputs go into each part's empty corpus folder; the seeds stay as they are. The first
# part also takes what is left of RUNS over PARTS.
part=1
while [ "$part" -le "$parts" ]; do
  mkdir -p "$work/part-$part/corpus"
  share=$((runs / parts))
  [ "$part" -gt 1 ] || share=$((share + runs % parts))
  (cd "$work/part-$part" && "$harness" -seed="$part" -runs="$share" -reload=0 \
     -artifact_prefix="$work/" -seed_inputs=@"$work/seeds" corpus >log 2>&1; echo $? >status) &
  part=$((part + 1))
done
wait
part=1
while [ "$part" -le "$parts" ]; do
  status=$(cat "$work/part-$part/status")
  cat "$work/part-$part/log" >&2
  [ "$status" -eq 0 ] || fail "a mutation failed (part $part of $parts)" "$status"
  part=$((part + 1))
done
if [ -n "$keep" ]; then cp "$work"/part-*/corpus/* "$keep"/ 2>/dev/null; fi
rm -rf "$work"
