#!/usr/bin/env bash
# What each ./run.sh mode would install on a fresh Debian machine, simulated with apt-get
# against a package status of its own: only the packages of priority required or important,
# the essential ones, and what they depend on. Nothing is installed and the machine's own
# package state is only read. Needs the machine's package lists (apt-get update).
#   tools/simulate_install.sh          a line per mode: packages, download, installed size
# The first lines are the list run.sh had before the modes took only what they need (the
# same for every mode, installed with recommended packages), then that list without them.
set -euo pipefail
cd "$(dirname "$0")/.."

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/archives/partial"
: >"$work/empty"

# The fresh machine: required, important and essential packages, with their dependencies.
apt-cache dumpavail |
  awk -v RS= '/\nPriority: (required|important)\n/ || /\nEssential: yes\n/ {
                match($0, /^Package: [^\n]*/); print substr($0, 10, RLENGTH - 9) }' |
  sort -u >"$work/base"
apt-get install -s --no-install-recommends -o Dir::State::status="$work/empty" \
  $(cat "$work/base") 2>/dev/null |
  awk '/^Inst / { version = $3; gsub(/[()]/, "", version); print $2 "=" version }' \
  >"$work/fresh"
apt-cache show $(cat "$work/fresh") |
  awk '/^Package: / { print; print "Status: install ok installed"; next } { print }' \
  >"$work/status"

# Packages, download size and installed size of installing `$@` on the fresh machine.
simulate() {
  local recommends=$1
  shift
  local options=(-o Dir::State::status="$work/status" -o Dir::Cache::archives="$work/archives"
                 -o APT::Install-Recommends="$recommends")
  local count bytes kilobytes
  apt-get install -s "${options[@]}" "$@" 2>/dev/null |
    awk '/^Inst / { version = $3; gsub(/[()]/, "", version); print $2 "=" version }' \
    >"$work/installs"
  count=$(wc -l <"$work/installs")
  bytes=$(apt-get install -y -qq --print-uris "${options[@]}" "$@" 2>/dev/null |
          awk '/^'\''/ { sum += $3 } END { print sum + 0 }')
  kilobytes=$(apt-cache show --no-all-versions $(cat "$work/installs") |
              awk '/^Installed-Size: / { sum += $2 } END { print sum + 0 }')
  printf '%-30s %4d packages, %4d MB to download, %5d MB installed\n' "$what" \
    "$count" $((bytes / 1000000)) $((kilobytes * 1024 / 1000000))
}

printf 'fresh machine: %d packages installed\n' "$(wc -l <"$work/fresh")"
before=(cmake g++ make pkg-config libsdl2-dev libxmp-dev libpng-dev
        libgtest-dev libgmock-dev libbenchmark-dev libopenmpt-dev libxxhash-dev
        libavformat-dev libavcodec-dev libswscale-dev libswresample-dev libavutil-dev
        clang libclang-rt-14-dev
        emscripten node-acorn nodejs python3 chromium xvfb)
what="before, every mode" simulate true "${before[@]}"
what="before, without recommends" simulate false "${before[@]}"
for mode in show web test; do
  mapfile -t packages < <(./run.sh packages "$mode")
  what="$mode" simulate false "${packages[@]}"
done
