#!/bin/bash
# Cross-builds (i686 MinGW-w64, posix threads) the libraries Debian ships only
# for Linux, from Debian's source packages with Debian's patches applied.
# Each package is rebuilt only when its source version or recipe changes.
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
CACHE=${GPS_DEPS_CACHE:-$HOME/.cache/gpsclient-deps}
PREFIX=$CACHE/i686-w64-mingw32
SRC=$CACHE/src
JOBS=${JOBS:-$(nproc)}
TC=$ROOT/cmake/mingw32-toolchain.cmake
CC=i686-w64-mingw32-gcc-posix
CXX=i686-w64-mingw32-g++-posix
AR=i686-w64-mingw32-ar
mkdir -p "$PREFIX"/{lib,include,share} "$SRC"
# One filler at a time: two checkouts sharing the cache wait for each other.
exec 8>"$CACHE/.lock"
flock 8
. "$ROOT/scripts/logged.sh"
# The cross-builds' output of this run (its tail is shown when one fails).
LOG=$CACHE/build-deps.log
: >"$LOG"

# Source versions of PKG, newest first (the newest is not always downloadable:
# a security update can be listed before its files are on the mirror).
srcvers() { apt-cache showsrc "$1" 2>/dev/null | awk '/^Version:/{print $2}' | sort -Vr | uniq; }

# fetch PKG VERSION -> unpacks into $SRC/PKG-VERSION; fails when it cannot be downloaded or unpacked
fetch() {
  local pkg=$1 ver=$2 dir=$SRC/$1-$2
  [ -f "$dir/.unpacked" ] && return 0
  rm -rf "$dir" "$SRC/dl-$pkg"; mkdir -p "$SRC/dl-$pkg"
  # the download's and unpacking's output goes to the log too: a refused version says why there
  if ! (cd "$SRC/dl-$pkg" && apt-get source --download-only -q "$pkg=$ver" >>"$LOG" 2>&1); then
    rm -rf "$SRC/dl-$pkg"; return 1
  fi
  logged "$LOG" dpkg-source --no-check -x "$SRC/dl-$pkg"/*.dsc "$dir" || { rm -rf "$dir" "$SRC/dl-$pkg"; return 1; }
  rm -rf "$SRC/dl-$pkg"
  touch "$dir/.unpacked"
}

# step NAME RECIPE_REV PKG FUNC: runs FUNC SRC_DIR once per source version and recipe revision
step() {
  local name=$1 rev=$2 pkg=$3 fn=$4 ver
  for ver in $(srcvers "$pkg"); do
    [ -f "$PREFIX/.stamp-$name-$ver-r$rev" ] && return 0
  done
  for ver in $(srcvers "$pkg"); do
    fetch "$pkg" "$ver" || { echo "   ($pkg $ver not downloadable (see $LOG), trying an older one)"; continue; }
    echo "== cross-building $name ($pkg $ver)"
    rm -f "$PREFIX"/.stamp-"$name"-*
    "$fn" "$SRC/$pkg-$ver"
    touch "$PREFIX/.stamp-$name-$ver-r$rev"
    return 0
  done
  echo "no downloadable source for $pkg" >&2
  return 1
}

cmake_cross() { # SRC BUILD args...
  local s=$1 b=$2; shift 2
  rm -rf "$b"
  logged "$LOG" cmake -S "$s" -B "$b" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$TC" -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_INSTALL_PREFIX="$PREFIX" -DCMAKE_CROSSCOMPILING_EMULATOR= "$@"
  logged "$LOG" cmake --build "$b" -j "$JOBS"
  logged "$LOG" cmake --install "$b"
}

b_googletest() { cmake_cross "$1" "$1/_b" -DBUILD_GMOCK=ON -Dgtest_force_shared_crt=ON; }
b_benchmark() {
  cmake_cross "$1" "$1/_b" -DBENCHMARK_ENABLE_TESTING=OFF -DBENCHMARK_ENABLE_GTEST_TESTS=OFF \
    -DBENCHMARK_ENABLE_WERROR=OFF -DBENCHMARK_ENABLE_INSTALL=ON -DBENCHMARK_INSTALL_DOCS=OFF \
    -DGIT_VERSION=0.0.0 -DHAVE_STD_REGEX=ON -DHAVE_STEADY_CLOCK=ON
}
b_libpng() {
  cmake_cross "$1" "$1/_b" -DPNG_SHARED=OFF -DPNG_STATIC=ON -DPNG_TESTS=OFF -DPNG_EXECUTABLES=OFF \
    -DPNG_HARDWARE_OPTIMIZATIONS=OFF -DZLIB_ROOT=/usr/i686-w64-mingw32
}
b_jsoncpp() {
  cmake_cross "$1" "$1/_b" -DJSONCPP_WITH_TESTS=OFF -DJSONCPP_WITH_POST_BUILD_UNITTEST=OFF \
    -DBUILD_SHARED_LIBS=OFF -DBUILD_STATIC_LIBS=ON -DBUILD_OBJECT_LIBS=OFF -DJSONCPP_WITH_PKGCONFIG_SUPPORT=OFF
}
b_tinyxml() {
  local s=$1 o=$1/_b; rm -rf "$o"; mkdir -p "$o"
  for f in tinyxml tinystr tinyxmlerror tinyxmlparser; do
    $CXX -O2 -DTIXML_USE_STL -c "$s/$f.cpp" -o "$o/$f.o"
  done
  $AR rcs "$PREFIX/lib/libtinyxml.a" "$o"/*.o
  cp "$s/tinyxml.h" "$s/tinystr.h" "$PREFIX/include/"
}
b_sqlite3() {
  # Debian's source is not the amalgamation: generate it natively, then cross-compile it.
  local s=$1 o=$1/_native
  rm -rf "$o"; mkdir -p "$o"
  (cd "$o" && logged "$LOG" "$s/configure" --disable-tcl && logged "$LOG" make -j "$JOBS" sqlite3.c)
  $CC -O2 -DSQLITE_THREADSAFE=1 -DSQLITE_OMIT_LOAD_EXTENSION -c "$o/sqlite3.c" -o "$o/sqlite3.o"
  $AR rcs "$PREFIX/lib/libsqlite3.a" "$o/sqlite3.o"
  cp "$o/sqlite3.h" "$PREFIX/include/"
}
b_duktape_timeout() {
  # With the execution-timeout check compiled in: the embedder defines
  # duk_exec_timeout_check (a page's endless script is interrupted). A name
  # and header folder of its own, beside a plain build other checkouts of the
  # shared cache may still link.
  local s=$1 o=$1/_bt i=$PREFIX/include/duktape-timeout; rm -rf "$o"; mkdir -p "$o"
  cp "$s/src/duktape.c" "$s/src/duktape.h" "$o/"
  sed -e 's|^#undef DUK_USE_INTERRUPT_COUNTER$|#define DUK_USE_INTERRUPT_COUNTER|' \
      -e 's|^#undef DUK_USE_EXEC_TIMEOUT_CHECK$|#define DUK_USE_EXEC_TIMEOUT_CHECK(udata) duk_exec_timeout_check(udata)\
#if defined(DUK_COMPILING_DUKTAPE)\
extern duk_bool_t duk_exec_timeout_check(void *udata);\
#endif|' "$s/src/duk_config.h" > "$o/duk_config.h"
  grep -q '^#define DUK_USE_INTERRUPT_COUNTER$' "$o/duk_config.h"
  grep -q '^#define DUK_USE_EXEC_TIMEOUT_CHECK(udata)' "$o/duk_config.h"
  $CC -O2 -std=c99 -c "$o/duktape.c" -I"$o" -o "$o/duktape.o"
  $AR rcs "$PREFIX/lib/libduktape-timeout.a" "$o/duktape.o"
  rm -rf "$i"; mkdir -p "$i"
  cp "$o/duktape.h" "$o/duk_config.h" "$i/"
}
b_gsoap() {
  # Only the runtime sources and import files: every service DLL compiles its own copy.
  local d=$PREFIX/share/gsoap; rm -rf "$d"; mkdir -p "$d"
  cp "$1/gsoap/stdsoap2.cpp" "$1/gsoap/stdsoap2.h" "$1/gsoap/typemap.dat" "$d/"
  cp -r "$1/gsoap/import" "$1/gsoap/plugin" "$d/"
}
b_agg() {
  # mapnik's deps/agg sources compiled against Debian's AGG 2.6 headers (libagg-dev): mapnik's
  # own headers need <mapnik/config.hpp>. Debian's trans_affine has no static identity member,
  # so that definition is dropped; the boost-based rgba pixel format is not needed.
  local s=$1/deps/agg o=$1/_agg h=/usr/include/agg2
  [ -f "$h/agg_basics.h" ] || { echo "libagg-dev is not installed (scripts/setup.sh)" >&2; return 1; }
  rm -rf "$o"; mkdir -p "$o"
  sed '/^const trans_affine trans_affine::identity;/d' "$s/src/agg_trans_affine.cpp" > "$o/agg_trans_affine.cpp"
  for f in "$s"/src/*.cpp; do
    case $(basename "$f") in
      agg_pixfmt_rgba.cpp) continue;;
      agg_trans_affine.cpp) f=$o/agg_trans_affine.cpp;;
    esac
    $CXX -O2 -std=c++17 -I"$h" -c "$f" -o "$o/$(basename "$f" .cpp).o"
  done
  rm -f "$PREFIX/lib/libagg.a"
  $AR rcs "$PREFIX/lib/libagg.a" "$o"/*.o
  rm -rf "$PREFIX/include/agg"; mkdir -p "$PREFIX/include/agg"
  cp "$h"/*.h "$PREFIX/include/agg/"
}

only=${1:-all}
want() { [ "$only" = all ] || [ "$only" = "$1" ]; }
want googletest && step googletest 1 googletest b_googletest
want benchmark  && step benchmark 1 benchmark b_benchmark
want libpng     && step libpng 1 libpng1.6 b_libpng
want jsoncpp    && step jsoncpp 1 libjsoncpp b_jsoncpp
want tinyxml    && step tinyxml 1 tinyxml b_tinyxml
want sqlite3    && step sqlite3 1 sqlite3 b_sqlite3
want duktape    && step duktape_timeout 1 duktape b_duktape_timeout
want gsoap      && step gsoap 1 gsoap b_gsoap
want agg        && step agg 2 mapnik b_agg
echo "dependencies ready in $PREFIX"
