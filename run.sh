#!/usr/bin/env bash
# Sets up a fresh Debian machine, builds, and runs the show or the tests.
#   ./run.sh show [INTRO OPTIONS]   build and play the show
#   ./run.sh test                   build and run the whole test suite
#   ./run.sh web                    build the web page and serve it on 127.0.0.1
#   ./run.sh fuzz [SECONDS]         fuzz every harness side by side (default 600 s each)
set -euo pipefail
cd "$(dirname "$0")"

# clang and libclang-rt-14-dev build the fuzz harnesses (libFuzzer and the sanitizers);
# Emscripten (with node-acorn and nodejs) builds the web page, python3 serves it, and
# Chromium runs the page's tests; xvfb is an X server without a GPU, for the presentation
# benchmark (bench/).
packages=(cmake g++ make pkg-config libsdl2-dev libxmp-dev libpng-dev
          libgtest-dev libgmock-dev libbenchmark-dev libopenmpt-dev libxxhash-dev
          libavformat-dev libavcodec-dev libswscale-dev libswresample-dev libavutil-dev
          clang libclang-rt-14-dev
          emscripten node-acorn nodejs python3 chromium xvfb)
missing=()
for package in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" ||
    missing+=("$package")
done
if ((${#missing[@]})); then
  sudo=()
  if [ "$(id -u)" -ne 0 ]; then sudo=(sudo); fi
  "${sudo[@]}" apt-get update -q
  DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -q "${missing[@]}"
fi

mode=${1:-show}
shift || true
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DINTRO_WEB=ON >/dev/null
case "$mode" in
  show)
    cmake --build build -j"$(nproc)" --target intro kolven
    cd build/out
    exec ./intro "$@"
    ;;
  test)
    cmake --build build -j"$(nproc)"
    exec ctest --test-dir build --output-on-failure -j"$(nproc)"
    ;;
  web)
    cmake --build build -j"$(nproc)" --target web
    exec python3 platform/web/serve.py build/web/site
    ;;
  fuzz)
    # Open-ended fuzzing, apart from the suite's fixed runs: each harness grows its own
    # corpus in build/fuzz-findings/HARNESS/corpus (kept for the next run) and leaves what
    # fails there as crash-*, timeout-* or oom-* (docs/fuzzing.md).
    seconds=${1:-600}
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
  *)
    echo "usage: ./run.sh show [options] | ./run.sh test | ./run.sh web | ./run.sh fuzz [SECONDS]" >&2
    exit 2
    ;;
esac
