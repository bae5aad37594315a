#!/usr/bin/env bash
# Builds the unit tests with AddressSanitizer and UndefinedBehaviorSanitizer into build-asan/
# and runs them. Run under a display (the test command does this through xvfb-run).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$top/build-asan}
echo "Building the unit tests with AddressSanitizer and UndefinedBehaviorSanitizer ..."
cmake -S "$top" -B "$build" -DCMAKE_BUILD_TYPE=Debug -DDUZ_SANITIZE=ON >/dev/null
cmake --build "$build" --target unit_tests -j"$(nproc)"
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0}
export LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$top/scripts/lsan.supp:print_suppressions=0}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
cd "$build"
ctest -L unit --output-on-failure --timeout 600
