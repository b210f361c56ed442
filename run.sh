#!/usr/bin/env bash
# Sets up a fresh Debian machine, builds, and runs the show or the tests.
#   ./run.sh show [INTRO OPTIONS]   build and play the show
#   ./run.sh test                   build and run the whole test suite
set -euo pipefail
cd "$(dirname "$0")"

# clang and libclang-rt-14-dev build the fuzz harnesses (libFuzzer and the sanitizers);
# xvfb is an X server without a GPU, for the presentation benchmark (bench/).
packages=(cmake g++ make pkg-config libsdl2-dev libxmp-dev libpng-dev
          libgtest-dev libgmock-dev libbenchmark-dev libopenmpt-dev libxxhash-dev
          libavformat-dev libavcodec-dev libswscale-dev libswresample-dev libavutil-dev
          clang libclang-rt-14-dev xvfb)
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
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j"$(nproc)"
case "$mode" in
  show)
    cd build/out
    exec ./intro "$@"
    ;;
  test)
    exec ctest --test-dir build --output-on-failure -j"$(nproc)"
    ;;
  *)
    echo "usage: ./run.sh show [options] | ./run.sh test" >&2
    exit 2
    ;;
esac
