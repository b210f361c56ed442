#!/bin/sh
# Runs one libFuzzer harness over the seed corpus and a fixed number of further inputs (a
# count, never a time), inside a temporary folder of its own. The folder is removed when
# nothing was found; otherwise it is kept, with the input that failed, and named.
#   run_harness.sh HARNESS SEEDS RUNS
set -u
harness=$1 seeds=$2 runs=$3
work=$(mktemp -d "${TMPDIR:-/tmp}/intro-fuzz-XXXXXX") || exit 1
mkdir "$work/corpus"
# New inputs go into the first folder; the seeds stay as they are.
(cd "$work" && "$harness" -seed=1 -runs="$runs" -artifact_prefix="$work/" corpus "$seeds")
status=$?
if [ "$status" -eq 0 ]; then
  rm -rf "$work"
else
  echo "run_harness.sh: the failing input is kept in $work" >&2
fi
exit "$status"
