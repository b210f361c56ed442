#!/usr/bin/env bash
# Sets up a fresh Debian machine, builds, and runs the show or the tests.
#   ./run.sh show [INTRO OPTIONS]   build and play the show
#   ./run.sh test                   build and run the whole test suite
#   ./run.sh web                    build the web page and serve it on 127.0.0.1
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
          emscripten node-acorn nodejs python3 chromium xvfb man-db groff-base desktop-file-utils dpkg-dev)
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
    exec python3 web/serve.py build/web/site
    ;;
  *)
    echo "usage: ./run.sh show [options] | ./run.sh test | ./run.sh web" >&2
    exit 2
    ;;
esac
