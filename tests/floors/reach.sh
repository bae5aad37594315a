#!/usr/bin/env bash
# Builds one floor-test target and checks the outcome against the expectation:
#   reach.sh BUILD TARGET HEADER unreachable|reachable
# "unreachable" passes only when the build fails because the compiler cannot find HEADER, so
# that a failure for any other reason does not count as a floor that holds.
set -uo pipefail
build=$1 target=$2 header=$3 expected=$4
output=$(cmake --build "$build" --target "$target" 2>&1)
status=$?
if [ "$expected" = reachable ]; then
    if [ $status -ne 0 ]; then
        printf '%s\n' "$output"
        echo "FAIL: $target should see $header but does not build"
        exit 1
    fi
    echo "ok: $target sees $header"
    exit 0
fi
if [ $status -eq 0 ]; then
    echo "FAIL: $target built although $header lies above or beside its floor"
    exit 1
fi
if ! grep -qF "$header: No such file or directory" <<<"$output"; then
    printf '%s\n' "$output"
    echo "FAIL: $target failed, but not because $header is out of reach"
    exit 1
fi
echo "ok: $target cannot include $header"
