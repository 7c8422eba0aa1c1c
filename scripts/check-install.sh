#!/usr/bin/env bash
# Installs Lumivane to temporary prefixes, static and shared, and uses each
# install as a program outside the project would:
# - the files are in place (library, headers, CMake package, lumivane.pc,
#   tool, man page); the shared library has its SONAME, its symlinks, and
#   exports the API of namespace lumivane and nothing else (no zlib, no
#   internal kernel or pipeline);
# - only the public headers are installed, and each compiles on its own from
#   the install;
# - tests/consumer is built once through find_package and once through
#   pkg-config and run (it loads a PngSuite image, saves it, and libpng reads
#   the result); the shared consumers are checked to run against the
#   installed .so, the static ones to need none;
# - every C++ example of README.md and the example program are built with
#   pkg-config's flags alone and run;
# - the installed tool re-encodes an image;
# - the man page renders without warnings (groff and mandoc).
#
# scripts/check-install.sh [static build folder] [shared build folder]
# The static install comes from the optimised build folder of the tests
# (default build), the shared one from its own folder (default build-shared);
# only the installed targets are built in either.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
static_build=${1:-build}
shared_build=${2:-build-shared}
jobs=${JOBS:-$(nproc)}

. scripts/testdata.sh
testdata=$LUMIVANE_TESTDATA
image=$testdata/pngsuite/f04n2c08.png      # RGB, no gamma: libpng reads the same pixels from both files
damaged=$testdata/pngsuite/xcsn0g01.png    # a chunk with a wrong CRC
alpha_image=$testdata/pngsuite/basn6a08.png

version=$(sed -n 's/^project(Lumivane VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
major=${version%%.*}

work=$(mktemp -d "${TMPDIR:-/tmp}/lumivane-install.XXXXXX")
trap 'rm -rf "$work"' EXIT

fail() {
  echo "check-install.sh: $*" >&2
  exit 1
}

# configure_and_build <folder> <ON|OFF>: builds what is installed, nothing else.
configure_and_build() {
  local folder=$1 shared=$2
  if [ ! -f "$folder/CMakeCache.txt" ]; then
    cmake -S . -B "$folder" -G Ninja -DCMAKE_BUILD_TYPE=Release -DLUMIVANE_TESTS=OFF \
      -DBUILD_SHARED_LIBS="$shared" >/dev/null
  fi
  local cached
  cached=$(sed -n 's/^BUILD_SHARED_LIBS:[A-Z]*=//p' "$folder/CMakeCache.txt")
  case "$shared:${cached:-OFF}" in
    ON:ON | OFF:OFF | OFF:FALSE | OFF:NO | OFF:0 | ON:TRUE | ON:YES | ON:1) ;;
    *) fail "$folder is configured with BUILD_SHARED_LIBS=${cached:-OFF}, not $shared" ;;
  esac
  cmake --build "$folder" -j "$jobs" --target lumivane_png lumivane
}

# symbols_of <library>: the demangled names the library defines for others.
symbols_of() {
  # Lines: address, flags, section, a tab, size, version, name.
  objdump -TC "$1" | awk '/^[0-9a-f]+ / && !/\*UND\*/' | sed -E 's/^[^\t]*\t[0-9a-f]+ +[^ ]+ +//'
}

check_shared_library() {
  local libdir=$1
  [ -L "$libdir/liblumivane.so" ] || fail "no liblumivane.so link"
  [ "$(readlink "$libdir/liblumivane.so")" = "liblumivane.so.$major" ] || fail "liblumivane.so points elsewhere"
  [ "$(readlink "$libdir/liblumivane.so.$major")" = "liblumivane.so.$version" ] ||
    fail "liblumivane.so.$major points elsewhere"
  [ -f "$libdir/liblumivane.so.$version" ] || fail "no liblumivane.so.$version"
  readelf -d "$libdir/liblumivane.so.$version" | grep -q "(SONAME) *Library soname: \[liblumivane.so.$major\]" ||
    fail "SONAME is not liblumivane.so.$major"

  local symbols
  symbols=$(symbols_of "$libdir/liblumivane.so.$version")
  for name in 'lumivane::TPNGObject::ReadPngFile(' 'lumivane::TPNGObject::WritePngFile(' \
    'lumivane::TPNGObject::TPNGObject()' 'vtable for lumivane::TPNGObject' \
    'typeinfo for lumivane::Exception' 'typeinfo for lumivane::EPngInvalidCRC' 'lumivane::ImageDataRowCount(' \
    'lumivane::TBitmap::' 'lumivane::InstallSaveSignalCleanup()' 'lumivane::BmpFileFromDibBlock('; do
    grep -qF "$name" <<<"$symbols" || fail "the shared library does not export $name"
  done
  # The kernels, pipelines and zlib plumbing are compiled with hidden
  # visibility and never marked for export.
  for name in RunParallelDeflate UnfilterRowBytes TInflatePipeline TParallelDeflateRun AccumulateCrc \
    ZlibResultText OpenDeflate AllocateBytes; do
    if grep -qF "$name" <<<"$symbols"; then fail "the shared library exports the internal name $name"; fi
  done
  local own='^((typeinfo|typeinfo name|vtable|VTT) for |(non-)?virtual thunk to )?lumivane::'
  local foreign
  foreign=$(grep -vE "$own" <<<"$symbols" || true)
  [ -z "$foreign" ] || fail "the shared library exports names not its own:"$'\n'"$foreign"
  if grep -qE '^(deflate|inflate|crc32|adler32|compress|uncompress|zlibVersion|z_)' <<<"$symbols"; then
    fail "the shared library re-exports zlib"
  fi
  echo "   $(wc -l <<<"$symbols") names exported, all of namespace lumivane"
}

# check_headers <prefix>: the public headers and no others are installed, and
# each compiles on its own with only the install on the include path.
check_headers() {
  local include=$1/include/lumivane
  local header
  for header in png/Crc.h png/imagedata/InflatePipeline.h png/imagedata/ParallelDeflate.h \
    png/imagedata/RowUnfilter.h png/imagedata/RowFilters.h png/imagedata/RowFilterKernels.h \
    png/render/Drawing.h png/render/BitmapConversion.h platform/Memory.h platform/drawing/PixelRows.h; do
    [ ! -e "$include/$header" ] || fail "the internal header $header is installed"
  done
  local headers
  headers=$(cd "$include" && find . -name '*.h' | sed 's|^\./||' | sort)
  while IFS= read -r header; do
    printf '#include "%s"\n' "$header" | g++ -std=c++20 -fsyntax-only -Wall -Wextra -Werror -I"$include" -x c++ - ||
      fail "the installed $header does not compile on its own"
  done <<<"$headers"
  echo "   $(wc -l <<<"$headers") headers installed, each complete on its own"
}

# check_examples <kind> <libdir>: every C++ example of README.md, and the
# example program, built with pkg-config's flags against the install and run
# in a folder holding the images the README names (in.png, icon.png).
# Examples without a main function become the body of one; an example that
# goes on with the document of one above (it uses document without declaring
# it) finds one declared there.
check_examples() {
  local kind=$1 libdir=$2
  local folder=$work/$kind-examples
  mkdir -p "$folder"
  cp "$image" "$folder/in.png"
  cp "$alpha_image" "$folder/icon.png"
  awk -v folder="$folder" '
    /^```cpp$/ { count++; inside = 1; file = sprintf("%s/readme-%d.txt", folder, count); next }
    /^```$/ { inside = 0; next }
    inside { print > file }' README.md
  local flags
  flags=$(pkg-config --cflags --libs lumivane)
  local rpath=()
  [ "$kind" = shared ] && rpath=(-Wl,-rpath,"$libdir")
  local text count=0
  for text in "$folder"/readme-*.txt; do
    local program=${text%.txt}
    local continued=false
    if grep -q 'document\.' "$text" && ! grep -q 'TPNGObject document;' "$text"; then continued=true; fi
    {
      printf '#include <cstdint>\n#include <cstdio>\n#include <vector>\n'
      grep '^#include' "$text" || true
      if grep -q 'int main(' "$text"; then
        grep -v '^#include' "$text"
      else
        $continued && printf '#include "png/PngCodec.h"\n'
        printf 'int main() {\n'
        $continued && printf '    lumivane::TPNGObject document;\n'
        grep -v '^#include' "$text"
        printf '}\n'
      fi
    } >"$program.cpp"
    # shellcheck disable=SC2086  # the flags are words
    g++ -std=c++20 -O1 -Wall -Wextra -Werror -Wno-unused-variable "$program.cpp" -o "$program" $flags \
      "${rpath[@]}" || fail "README example $(basename "$program") does not build against the $kind install"
    (cd "$folder" && "$program") || fail "README example $(basename "$program") failed"
    count=$((count + 1))
  done
  [ "$count" -gt 0 ] || fail "no C++ example found in README.md"
  # shellcheck disable=SC2086
  g++ -std=c++20 -O1 -Wall -Wextra -Werror examples/composite.cpp -o "$folder/composite" $flags "${rpath[@]}" ||
    fail "examples/composite.cpp does not build against the $kind install"
  "$folder/composite" "$folder/in.png" "$folder/composite.png" "$folder/clipboard.bmp" ||
    fail "the example program failed"
  pngcheck -q "$folder/composite.png" >/dev/null || fail "the example program wrote a broken file"
  echo "   $count README examples and the example program built and run"
}

# check_links_to <program> <shared|static> <libdir>
check_links_to() {
  local program=$1 kind=$2 libdir=$3
  if [ "$kind" = shared ]; then
    readelf -d "$program" | grep -q "(NEEDED) *Shared library: \[liblumivane.so.$major\]" ||
      fail "$program does not need liblumivane.so.$major"
    local resolved
    resolved=$(ldd "$program" | sed -n "s/^[[:space:]]*liblumivane.so.$major => \([^ ]*\) .*/\1/p")
    [ "$(readlink -f "$resolved")" = "$(readlink -f "$libdir/liblumivane.so.$major")" ] ||
      fail "$program loads liblumivane from '${resolved:-nowhere}', not from $libdir"
  else
    if readelf -d "$program" | grep -q 'liblumivane'; then fail "$program needs a shared liblumivane"; fi
  fi
}

check_install() {
  local kind=$1 build=$2
  local prefix=$work/$kind
  echo "== install check: $kind"
  cmake --install "$build" --prefix "$prefix" >/dev/null

  local pc
  pc=$(find "$prefix" -name lumivane.pc -path '*/pkgconfig/*')
  [ -n "$pc" ] || fail "no lumivane.pc installed"
  local libdir
  libdir=$(PKG_CONFIG_PATH=$(dirname "$pc") pkg-config --variable=libdir lumivane)
  [ "$libdir" = "$(dirname "$(dirname "$pc")")" ] || fail "lumivane.pc names $libdir as libdir"
  export PKG_CONFIG_PATH=$libdir/pkgconfig
  [ "$(pkg-config --modversion lumivane)" = "$version" ] || fail "lumivane.pc gives another version"
  # zlib, and isa-l in a build with it (the builds checked here have it),
  # are private: static consumers link them, shared ones never see them.
  [ "$(pkg-config --print-requires-private lumivane | tr '\n' ' ')" = "zlib libisal " ] ||
    fail "lumivane.pc does not require zlib and libisal privately"
  for file in include/lumivane/png/PngCodec.h include/lumivane/png/Progress.h \
    include/lumivane/platform/drawing/Bitmap.h share/man/man1/lumivane.1 bin/lumivane; do
    [ -f "$prefix/$file" ] || fail "$file is not installed"
  done
  [ -f "$libdir/cmake/Lumivane/LumivaneConfig.cmake" ] || fail "the CMake package is not installed"

  check_headers "$prefix"
  if [ "$kind" = shared ]; then
    check_shared_library "$libdir"
    [ ! -e "$libdir/liblumivane.a" ] || fail "a static library beside the shared one"
  else
    [ -f "$libdir/liblumivane.a" ] || fail "no liblumivane.a"
    [ -z "$(find "$prefix" -name '*.so*')" ] || fail "a shared library in the static install"
  fi

  # The consumer, found through CMake.
  cmake -S tests/consumer -B "$work/$kind-cmake" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_PREFIX_PATH="$prefix" >/dev/null
  cmake --build "$work/$kind-cmake" >/dev/null
  check_links_to "$work/$kind-cmake/lumivane-consumer" "$kind" "$libdir"
  "$work/$kind-cmake/lumivane-consumer" "$image" "$work/$kind-cmake.png" "$damaged"

  # The consumer, built with pkg-config's flags alone (the shared one finds
  # the library through its run path).
  local flags
  flags=$(pkg-config --cflags --libs lumivane libpng)
  local rpath=()
  [ "$kind" = shared ] && rpath=(-Wl,-rpath,"$libdir")
  # shellcheck disable=SC2086  # the flags are words
  g++ -std=c++20 -O2 -Wall -Wextra -Werror tests/consumer/consumer.cpp -o "$work/$kind-pc-consumer" \
    $flags "${rpath[@]}"
  check_links_to "$work/$kind-pc-consumer" "$kind" "$libdir"
  "$work/$kind-pc-consumer" "$image" "$work/$kind-pc.png" "$damaged"

  check_examples "$kind" "$libdir"

  # The installed tool.
  check_links_to "$prefix/bin/lumivane" "$kind" "$libdir"
  local answers
  answers=$(printf '%s\n5\n9\n%s\n' "$alpha_image" "$work/$kind-tool.png")
  "$prefix/bin/lumivane" <<<"$answers" >/dev/null || fail "the installed tool failed"
  pngcheck -q "$work/$kind-tool.png" >/dev/null || fail "the installed tool wrote a broken file"
}

check_man_page() {
  local page=$1
  echo "== man page lint"
  local warnings
  warnings=$(groff -man -ww -z "$page" 2>&1)
  [ -z "$warnings" ] || fail "groff warns about the man page:"$'\n'"$warnings"
  warnings=$(mandoc -T lint -W warning "$page" 2>&1) || true
  [ -z "$warnings" ] || fail "mandoc warns about the man page:"$'\n'"$warnings"
}

echo "== building the static install ($static_build)"
configure_and_build "$static_build" OFF
echo "== building the shared install ($shared_build)"
configure_and_build "$shared_build" ON

check_install static "$static_build"
check_install shared "$shared_build"
check_man_page "$work/shared/share/man/man1/lumivane.1"
echo "== install checks passed"
