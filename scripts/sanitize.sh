#!/usr/bin/env bash
# Builds the unit tests with AddressSanitizer and UndefinedBehaviorSanitizer into a build folder
# of their own and runs them. The suite runs this as its test "sanitize", into build-asan/.
#   scripts/sanitize.sh [BUILD [CMAKE_ARGS...]]   (default: build-asan/)
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$top/build-asan}
shift || true
echo "Building the unit tests with AddressSanitizer and UndefinedBehaviorSanitizer ..."
cmake -S "$top" -B "$build" -DCMAKE_BUILD_TYPE=Debug -DDUZ_SANITIZE=ON "$@" >/dev/null
cmake --build "$build" --target unit_tests -j"$(nproc)"
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0}
export LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$top/scripts/lsan.supp:print_suppressions=0}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
cd "$build"
# Tests that need a display start one of their own, so the unit tests run side by side.
ctest -L unit --output-on-failure --timeout 600 -j"$(nproc)"
