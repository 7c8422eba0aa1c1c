#!/usr/bin/env bash
# Sets up the machine and checks the formatting, then builds and runs every
# test twice: in an optimised build and in an AddressSanitizer +
# UndefinedBehaviorSanitizer build that stops at the first error (each build
# runs the suite with the library's defaults and again with documents on
# several threads). Then the library is
# built once more without isa-l for the tests of inflating, then
# installed static and shared and used from outside
# (scripts/check-install.sh), the tests of the threaded paths run under
# ThreadSanitizer, and finally the fuzzer runs for a minute.
# --quick: only the optimised build and its tests, for the inner loop.
# Every stage uses one job per core unless JOBS says how many.
set -euo pipefail
cd "$(dirname "$0")/.."
quick=false
case "${1:-}" in
  "") ;;
  --quick) quick=true ;;
  *) echo "usage: scripts/run-tests.sh [--quick]" >&2; exit 2 ;;
esac
scripts/setup.sh tests

jobs=${JOBS:-$(nproc)}
export JOBS=$jobs

echo "== formatting"
scripts/check-format.sh

echo "== optimised build"
scripts/build.sh build -DCMAKE_BUILD_TYPE=Release -DLUMIVANE_TESTS=ON
ctest --test-dir build --output-on-failure -j "$jobs"
if $quick; then exit 0; fi

echo "== sanitizer build"
scripts/build.sh build-sanitize -DCMAKE_BUILD_TYPE=RelWithDebInfo -DLUMIVANE_TESTS=ON -DLUMIVANE_SANITIZE=ON
export ASAN_OPTIONS=halt_on_error=1:abort_on_error=1:allocator_may_return_null=1:detect_leaks=1
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
ctest --test-dir build-sanitize --output-on-failure -j "$jobs"

echo "== build without isa-l (zlib inflates everything)"
# The library, the tool and the tests of inflating only (their own program,
# lumivane_inflate_tests): the rest of the library is the same code with
# either inflater.
cmake -S . -B build-zlib -G Ninja -DCMAKE_BUILD_TYPE=Release -DLUMIVANE_TESTS=ON -DLUMIVANE_ISAL=OFF >/dev/null
cmake --build build-zlib --target lumivane_inflate_tests
build-zlib/bin/lumivane_inflate_tests --gtest_brief=1 \
  --gtest_filter='-*.EveryPngSuiteFile*:*.HugeHeaderCostsOnlyTheRowsDecoded'

# The static install reuses the optimised build; the shared one builds the
# library and the tool only.
scripts/check-install.sh build build-shared

echo "== thread sanitizer build (the tests that run the codec on several threads)"
scripts/build.sh build-tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DLUMIVANE_TESTS=ON -DLUMIVANE_TSAN=ON
export TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1
# The threaded/ copies of the tests labelled tsan (tests/CMakeLists.txt).
ctest --test-dir build-tsan --output-on-failure -j "$jobs" -L '^threaded$' -L '^tsan$'

if [ -x scripts/fuzz.sh ]; then
  echo "== fuzzing"
  scripts/fuzz.sh 60
fi
