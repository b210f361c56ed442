#!/usr/bin/env bash
# Builds libxmp for the web from Debian's source package, the same version as the native
# build's (the installed libxmp-dev), into PREFIX (include/, lib/libxmp.a). Run once by the
# web build; its result stays in the build folder.
#   web/libxmp.sh WORKDIR PREFIX
#   web/libxmp.sh --source WORKDIR   only fetch the source package into WORKDIR/src
# (the fuzz harnesses build their own libxmp from it). The source is fetched once; a WORKDIR
# that holds it already needs no network. The machine's own apt sources are left alone: a
# private configuration under WORKDIR names the one deb-src entry needed.
set -euo pipefail
source_only=false
if [ "${1:-}" = --source ]; then
  source_only=true
  shift
fi
work=$1
prefix=${2:-}
version=$(dpkg-query -W -f='${Version}' libxmp-dev 2>/dev/null || true)
[ -n "$version" ] || { echo "libxmp.sh: libxmp-dev is not installed" >&2; exit 1; }
suite=$(. /etc/os-release && echo "${VERSION_CODENAME:-bookworm}")
mkdir -p "$work/apt/sources" "$work/apt/lists/partial" "$work/apt/cache/archives/partial" \
         "$work/src"
work=$(cd "$work" && pwd)
echo "deb-src http://deb.debian.org/debian $suite main" >"$work/apt/sources/web.list"
apt_options=(-o Dir::Etc::SourceList=/dev/null -o "Dir::Etc::SourceParts=$work/apt/sources"
             -o "Dir::State::Lists=$work/apt/lists" -o "Dir::Cache=$work/apt/cache"
             -o Dir::State::Status=/var/lib/dpkg/status -o APT::Sandbox::User=root
             -o Debug::NoLocking=1)
cd "$work/src"
# The web build and the fuzz build may ask at once: one fetches, the other waits for it.
exec 9>"$work/fetch.lock"
flock 9
if ! ls libxmp_*.orig.tar.* >/dev/null 2>&1; then
  apt-get "${apt_options[@]}" -q update
  apt-get "${apt_options[@]}" -q source --download-only "libxmp=$version"
fi
flock -u 9
if $source_only; then exit 0; fi
rm -rf build
mkdir build
tar -xf libxmp_*.orig.tar.* -C build --strip-components=1
cd build
emconfigure ./configure --host=wasm32-unknown-emscripten --disable-shared --enable-static \
  --prefix="$prefix" CFLAGS="-O2" >configure.log 2>&1 || { tail -20 configure.log >&2; exit 1; }
emmake make -j"${JOBS:-4}" >make.log 2>&1 || { tail -20 make.log >&2; exit 1; }
emmake make install >>make.log 2>&1
