#!/usr/bin/env bash
# Sets up a fresh Debian machine, builds, and runs the show, the web page or the tests. Each
# mode installs only what it needs (without Debian's recommended packages) and builds in a
# folder of its own, so that one mode's settings never undo another's.
#   ./run.sh show [--] [INTRO OPTIONS]   build (in build-show/) and play the show
#   ./run.sh web                         build the web page (in build-web/), serve it on 127.0.0.1
#   ./run.sh test                        build (in build/) and run the whole test suite
#   ./run.sh packages MODE               print the packages MODE installs, one a line
#   ./run.sh fuzz [SECONDS]              fuzz every harness side by side (default 600 s each)
set -euo pipefail
cd "$(dirname "$0")"

# The show: the compiler and CMake, and the libraries it is built on (they bring their
# runtime libraries with them).
show_packages=(cmake g++ make pkg-config libsdl2-dev libxmp-dev libpng-dev libxxhash-dev
               libavformat-dev libavcodec-dev libswscale-dev libswresample-dev libavutil-dev)
# The web page: Emscripten (with node-acorn and nodejs) builds it, python3 serves it.
web_packages=("${show_packages[@]}" emscripten node-acorn nodejs python3)
# The whole suite: GoogleTest and Google Benchmark; libopenmpt plays the module as a second
# player; clang and libclang-rt-14-dev build the fuzz harnesses (libFuzzer and the
# sanitizers); Chromium runs the page's tests; Xvfb (with xauth for xvfb-run) is an X server
# without a GPU, for the presentation benchmarks (bench/).
test_packages=("${web_packages[@]}" libgtest-dev libgmock-dev libbenchmark-dev libopenmpt-dev
               clang libclang-rt-14-dev chromium xvfb xauth man-db groff-base
               desktop-file-utils dpkg-dev)

usage() {
  echo "usage: ./run.sh show [--] [options] | ./run.sh web | ./run.sh test |" \
       "./run.sh fuzz [SECONDS] | ./run.sh packages show|web|test" >&2
  exit 2
}

mode=${1:-show}
shift || true
case "$mode" in
  show) packages=("${show_packages[@]}") ;;
  web) packages=("${web_packages[@]}") ;;
  test | fuzz) packages=("${test_packages[@]}") ;;
  packages)
    case "${1:-}" in
      show) printf '%s\n' "${show_packages[@]}" ;;
      web) printf '%s\n' "${web_packages[@]}" ;;
      test) printf '%s\n' "${test_packages[@]}" ;;
      *) usage ;;
    esac
    exit 0
    ;;
  *) usage ;;
esac

missing=()
for package in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" ||
    missing+=("$package")
done
if ((${#missing[@]})); then
  sudo=()
  if [ "$(id -u)" -ne 0 ]; then sudo=(sudo); fi
  "${sudo[@]}" apt-get update -q
  DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -q --no-install-recommends \
    "${missing[@]}"
fi

case "$mode" in
  show)
    # Run as ./run.sh show -- OPTIONS, the options are intro's.
    if [ "${1:-}" = "--" ]; then shift; fi
    cmake -S . -B build-show -DCMAKE_BUILD_TYPE=RelWithDebInfo -DINTRO_WEB=OFF \
          -DINTRO_TESTS=OFF >/dev/null
    cmake --build build-show -j"$(nproc)" --target intro kolven
    cd build-show/out
    exec ./intro "$@"
    ;;
  web)
    cmake -S . -B build-web -DCMAKE_BUILD_TYPE=RelWithDebInfo -DINTRO_WEB=ON \
          -DINTRO_TESTS=OFF >/dev/null
    cmake --build build-web -j"$(nproc)" --target web
    exec python3 web/serve.py build-web/web/site
    ;;
  test)
    cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DINTRO_WEB=ON -DINTRO_TESTS=ON \
          >/dev/null
    cmake --build build -j"$(nproc)"
    exec ctest --test-dir build --output-on-failure -j"$(nproc)"
    ;;
  fuzz)
    # Open-ended fuzzing, apart from the suite's fixed runs: each harness grows its own
    # corpus in build/fuzz-findings/HARNESS/corpus (kept for the next run) and leaves what
    # fails there as crash-*, timeout-* or oom-* (docs/fuzzing.md).
    seconds=${1:-600}
    cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DINTRO_WEB=ON -DINTRO_TESTS=ON \
          >/dev/null
    cmake --build build -j"$(nproc)" --target fuzz_harnesses
    harnesses=build/fuzz/harnesses
    findings=$PWD/build/fuzz-findings
    seeds=$(find "$PWD/$harnesses/seeds" -maxdepth 1 -type f | LC_ALL=C sort | paste -sd,)
    pids=()
    for harness in "$harnesses"/*_fuzz; do
      name=$(basename "$harness")
      mkdir -p "$findings/$name/corpus"
      (cd "$findings/$name" &&
        exec "$OLDPWD/$harness" -max_total_time="$seconds" -artifact_prefix="$findings/$name/" \
          -seed_inputs="$seeds" corpus >log.txt 2>&1) &
      pids+=($!)
      echo "fuzzing $name for $seconds s: $findings/$name/log.txt"
    done
    failed=0
    for pid in "${pids[@]}"; do wait "$pid" || failed=1; done
    for harness in "$harnesses"/*_fuzz; do
      name=$(basename "$harness")
      found=$(find "$findings/$name" -maxdepth 1 -type f \( -name 'crash-*' -o -name 'timeout-*' \
              -o -name 'oom-*' -o -name 'leak-*' \) | wc -l)
      echo "$name: $found findings in $findings/$name," \
           "$(find "$findings/$name/corpus" -type f | wc -l) inputs in its corpus"
    done
    exit "$failed"
    ;;
esac
