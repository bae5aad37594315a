#!/usr/bin/env bash
# Runs the whole CTest suite of a build folder, then the sanitizer run of the unit tests.
# Both always run; the exit code fails when either failed.
set -uo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=$1
shift
(cd "$build" && ctest --output-on-failure --timeout 900 "$@")
suite=$?
"$top/scripts/sanitize.sh" "$top/build-asan"
sanitized=$?
[ $suite -eq 0 ] && [ $sanitized -eq 0 ]
