#!/usr/bin/env bash
# Runs the CTest suite of a built build folder, every tier or one: fast, integration or slow
# (the sanitizer run of the unit tests is the slow tier's test "sanitize").
#   scripts/run-tests.sh BUILD [all|fast|integration|slow] [extra ctest arguments]
# DUZ_TEST_JOBS: tests at once (default 4; most integration tests wait on timers and servers,
# and the CPU-heavy slow tests run niced beside them).
set -uo pipefail
build=${1:?usage: run-tests.sh BUILD [all|fast|integration|slow] [ctest arguments]}
shift
tier=all
case ${1:-} in
    all | fast | integration | slow) tier=$1; shift ;;
esac
select=()
[ "$tier" = all ] || select=(-L "^$tier\$")
cd "$build" && exec ctest --output-on-failure --timeout 900 -j"${DUZ_TEST_JOBS:-4}" \
    "${select[@]}" "$@"
