#!/usr/bin/env bash
# Sets up a fresh Debian machine, builds, and runs the show, the web page or the tests. Each
# mode installs only what it needs (without Debian's recommended packages) and builds in a
# folder of its own, so that one mode's settings never undo another's.
#   ./run.sh show [--] [INTRO OPTIONS]   build (in build-show/) and play the show
#   ./run.sh web                         build the web page (in build-web/), serve it on 127.0.0.1
#   ./run.sh test                        build (in build/) and run the whole test suite
#   ./run.sh packages MODE               print the packages MODE installs, one a line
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
       "./run.sh packages show|web|test" >&2
  exit 2
}

mode=${1:-show}
shift || true
case "$mode" in
  show) packages=("${show_packages[@]}") ;;
  web) packages=("${web_packages[@]}") ;;
  test) packages=("${test_packages[@]}") ;;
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
esac
