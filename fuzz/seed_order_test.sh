#!/bin/sh
# The fuzz tests give the same verdict, and make the very same inputs, whatever the order of
# the seed folder's files: the seeds are copied into two folders, one in the order of their
# names and one in the reverse order, and each harness's mutation run goes over both as the
# suite runs it. (The replays of the seeds one by one, each in a process of its own, cannot
# depend on the order; the harness's own test makes them.)
# The copies go where a folder lists its files in the order they were made (a tmpfs such as
# /dev/shm) when there is one, so that the two copies list differently. HARNESSES is one
# harness or a folder of them (each *_fuzz in it); the runs over the two copies go side by
# side.
#   seed_order_test.sh HARNESSES SEEDS [RUNS]
set -u
here=$(cd "$(dirname "$0")" && pwd)
harnesses=$1 seeds=$2 runs=${3:-2000}
if [ -d "$harnesses" ]; then set -- "$harnesses"/*_fuzz; else set -- "$harnesses"; fi
base=${TMPDIR:-/tmp}
[ -d /dev/shm ] && [ -w /dev/shm ] && base=/dev/shm
work=$(mktemp -d "$base/intro-seed-order-XXXXXX") || exit 1
trap 'rm -rf "$work"' EXIT
mkdir "$work/forward" "$work/reverse"
names=$(cd "$seeds" && find . -maxdepth 1 -type f -printf '%f\n' | LC_ALL=C sort)
for name in $names; do cp "$seeds/$name" "$work/forward/"; done
for name in $(echo "$names" | LC_ALL=C sort -r); do cp "$seeds/$name" "$work/reverse/"; done
if [ "$(ls -U "$work/forward")" = "$(ls -U "$work/reverse")" ]; then
  echo "note: this filesystem lists both copies alike; their verdicts are compared all the same"
fi
status=0
for harness in "$@"; do
  name=$(basename "$harness")
  for order in forward reverse; do
    mkdir "$work/$name-$order"
    ("$here/run_harness.sh" -m "$harness" "$work/$order" "$runs" "$work/$name-$order" \
       >"$work/$name-$order.log" 2>&1
     echo $? >"$work/$name-$order.status") &
  done
  wait
  if ! cmp -s "$work/$name-forward.status" "$work/$name-reverse.status"; then
    echo "$name: exit $(cat "$work/$name-forward.status") with the seeds in one order," \
         "$(cat "$work/$name-reverse.status") in the other"
    status=1
  elif [ "$(ls "$work/$name-forward")" != "$(ls "$work/$name-reverse")" ]; then
    echo "$name: the runs over the two copies made different inputs"
    status=1
  else
    echo "$name: exit $(cat "$work/$name-forward.status") and $(ls "$work/$name-forward" | wc -l)" \
         "inputs made, over either copy"
  fi
done
exit "$status"
