#!/usr/bin/env bash
# Checks that our C++ sources are clang-formatted and clean under clang-tidy (.clang-tidy at the
# top). clang-tidy reads the compile commands of the given build folder, which must be built
# (the generated forms and meta-object files are included by our sources).
#   scripts/lint.sh BUILD
# DUZ_LINT_SKIP: extended regular expression of source paths (relative to the top) to leave out.
set -uo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${1:?usage: lint.sh BUILD}
build=$(cd "$build" && pwd)
jobs=${DUZ_LINT_JOBS:-2}
skip=${DUZ_LINT_SKIP:-}
ours='^(app|check|common|include|lists|room|video|portcheck|scanner|sdk|server|bench|tests)/'

if [ ! -f "$build/compile_commands.json" ]; then
    echo "lint: $build/compile_commands.json is missing; configure the build first" >&2
    exit 2
fi
for tool in clang-format clang-tidy; do
    if ! command -v "$tool" >/dev/null; then
        echo "lint: $tool is not installed" >&2
        exit 2
    fi
done

keep() {
    if [ -n "$skip" ]; then grep -E "$ours" | grep -Ev "$skip"; else grep -E "$ours"; fi
}

# Sources in the repository; without git (an unpacked tarball) everything outside build folders.
sources() {
    if git -C "$top" rev-parse --is-inside-work-tree >/dev/null 2>&1; then
        git -C "$top" ls-files -- '*.h' '*.cpp' | while read -r f; do
            [ -f "$top/$f" ] && echo "$f"
        done
    else
        (cd "$top" && find . -path './build*' -prune -o \( -name '*.h' -o -name '*.cpp' \) \
            -type f -print | sed 's|^\./||')
    fi
}

status=0
mapfile -t formatted < <(sources | keep | sort)
echo "clang-format: ${#formatted[@]} files"
if ! (cd "$top" && clang-format --dry-run --Werror "${formatted[@]}"); then
    echo "lint: files above are not clang-formatted (run clang-format -i on them)" >&2
    status=1
fi

# Translation units of ours, as the build compiles them; generated sources live in the build.
mapfile -t units < <(python3 - "$build/compile_commands.json" "$top" <<'PY' | keep | sort -u
import json, os, sys
top = sys.argv[2] + "/"
for entry in json.load(open(sys.argv[1])):
    path = os.path.normpath(os.path.join(entry["directory"], entry["file"]))
    if path.startswith(top) and path.endswith(".cpp"):
        print(path[len(top):])
PY
)
echo "clang-tidy: ${#units[@]} translation units"
if [ ${#units[@]} -eq 0 ]; then
    echo "lint: no sources of ours in $build/compile_commands.json" >&2
    exit 2
fi
if ! (cd "$top" && printf '%s\0' "${units[@]}" |
      xargs -0 -n1 -P"$jobs" clang-tidy -p "$build" --quiet 2>/dev/null); then
    echo "lint: clang-tidy found problems (see above)" >&2
    status=1
fi
exit $status
