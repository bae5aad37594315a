#!/usr/bin/env bash
# Sets up, builds and starts the checker in its run folder build/run.
set -euo pipefail
top=$(cd "$(dirname "$0")" && pwd)
"$top/scripts/setup.sh"
echo "Building the checker ..."
"$top/scripts/build.sh" "$top/build"
mkdir -p "$top/build/run/data"
cd "$top/build/run"
exec ./duz-checker
