#!/bin/sh
# Runs one libFuzzer harness over the seed corpus and a fixed number of further inputs (a
# count, never a time), inside a temporary folder of its own, with the same verdict on every
# machine: the seeds are replayed one by one, then given to the mutation run as a list in the
# order of their names (never the folder's own order, which libFuzzer would read a corpus
# folder in), with a fixed random seed, in one process (no jobs or workers) and without
# reloading. The folder is removed when nothing was found; otherwise it is kept, with the
# input that failed, and named. With KEEP, the inputs the run made are copied there.
#   run_harness.sh HARNESS SEEDS RUNS [KEEP]
set -u
harness=$(realpath "$1") seeds=$(realpath "$2") runs=$3 keep=${4:-}
work=$(mktemp -d "${TMPDIR:-/tmp}/intro-fuzz-XXXXXX") || exit 1
mkdir "$work/corpus"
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
# New inputs go into the empty corpus folder; the seeds stay as they are.
(cd "$work" && "$harness" -seed=1 -runs="$runs" -reload=0 -artifact_prefix="$work/" \
  -seed_inputs=@"$work/seeds" corpus)
status=$?
[ "$status" -eq 0 ] || fail "a mutation failed" "$status"
if [ -n "$keep" ]; then cp "$work"/corpus/* "$keep"/ 2>/dev/null; fi
rm -rf "$work"
