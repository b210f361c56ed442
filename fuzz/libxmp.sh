#!/usr/bin/env bash
# Builds libxmp for the fuzz harnesses from Debian's source package (the version of the
# installed libxmp-dev, fetched as the web build fetches it, into the same folder), with
# clang, the fuzzer's coverage and AddressSanitizer, so that mutation steers into the
# loaders. Installs include/ and lib/libxmp.a into PREFIX.
#   fuzz/libxmp.sh SOURCE_WORKDIR BUILD_DIR PREFIX CC
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
work=$1 build=$2 prefix=$3 cc=$4
"$here/../web/libxmp.sh" --source "$work" || {
  echo "fuzz/libxmp.sh: libxmp's source package could not be fetched into $work/src" \
       "(it needs the network once, or the package's files put there by hand)" >&2
  exit 1
}
rm -rf "$build"
mkdir -p "$build"
tar -xf "$work"/src/libxmp_*.orig.tar.* -C "$build" --strip-components=1
cd "$build"
flags="-O1 -g -fsanitize=address,fuzzer-no-link"
./configure --disable-shared --enable-static --prefix="$prefix" CC="$cc" CFLAGS="$flags" \
  >configure.log 2>&1 || { tail -20 configure.log >&2; exit 1; }
make -j"${JOBS:-4}" >make.log 2>&1 || { tail -20 make.log >&2; exit 1; }
make install >>make.log 2>&1
