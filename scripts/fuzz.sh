#!/usr/bin/env bash
# Builds the libFuzzer targets in build-fuzz with clang++ and feeds ReadPng
# for the given number of seconds (default 60), starting from a corpus of
# PngSuite images in a temporary folder, then the BMP reader for a third of
# that, starting from fuzz/bmp-seeds. Exits non-zero on any finding (the
# crashing input is kept under build-fuzz/artifacts/).
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}

. scripts/testdata.sh

scripts/build.sh build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ \
  -DLUMIVANE_FUZZ=ON -DLUMIVANE_TESTS=OFF

corpus=$(mktemp -d "${TMPDIR:-/tmp}/lumivane-fuzz-corpus.XXXXXX")
bmpcorpus=$(mktemp -d "${TMPDIR:-/tmp}/lumivane-fuzz-bmp.XXXXXX")
trap 'rm -rf "$corpus" "$bmpcorpus"' EXIT
cp "$LUMIVANE_TESTDATA"/pngsuite/*.png "$corpus"/
cp fuzz/bmp-seeds/*.bmp "$bmpcorpus"/
mkdir -p build-fuzz/artifacts

# A header may promise a 65535 x 65535 image: its store is reserved address
# space (about 17 GB) that costs nothing until rows arrive, so allocations
# may be large. AddressSanitizer itself, though, writes the shadow of such a
# block when it is freed (an eighth of its size, about 2.2 GB, resident for a
# moment); the RSS limit leaves room for that above the fuzzer's own size.
export ASAN_OPTIONS=allocator_may_return_null=1:detect_leaks=1:${ASAN_OPTIONS:-}
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1:${UBSAN_OPTIONS:-}
build-fuzz/bin/lumivane_fuzz_readpng \
  -max_total_time="$seconds" \
  -rss_limit_mb=4096 \
  -malloc_limit_mb=65536 \
  -timeout=30 \
  -max_len=65536 \
  -dict=fuzz/png.dict \
  -print_final_stats=1 \
  -artifact_prefix=build-fuzz/artifacts/ \
  "$corpus"

build-fuzz/bin/lumivane_fuzz_readbmp \
  -max_total_time="$(( (seconds + 2) / 3 ))" \
  -rss_limit_mb=4096 \
  -timeout=30 \
  -max_len=65536 \
  -print_final_stats=1 \
  -artifact_prefix=build-fuzz/artifacts/ \
  "$bmpcorpus"
