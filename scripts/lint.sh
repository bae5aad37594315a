#!/usr/bin/env bash
# Checks that our C++ sources are clang-formatted and clean under clang-tidy (.clang-tidy at the
# top). clang-tidy reads the compile commands of the given build folder, which must be built
# (the generated forms and meta-object files are included by our sources).
#   scripts/lint.sh BUILD [all|format|tidy [SHARD/COUNT]]
# "format" is quick; "tidy" takes minutes, so the suite cuts it into COUNT shares that run beside
# other tests: share SHARD (1..COUNT) checks every COUNT-th translation unit.
# DUZ_LINT_SKIP: extended regular expression of source paths (relative to the top) to leave out.
set -uo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
usage="usage: lint.sh BUILD [all|format|tidy [SHARD/COUNT]]"
build=${1:?$usage}
build=$(cd "$build" && pwd)
mode=${2:-all}
shard=${3:-1/1}
case $mode in all | format | tidy) ;; *) echo "$usage" >&2; exit 2 ;; esac
if ! [[ $shard =~ ^([0-9]+)/([0-9]+)$ ]] || [ "${BASH_REMATCH[1]}" -lt 1 ] ||
    [ "${BASH_REMATCH[1]}" -gt "${BASH_REMATCH[2]}" ]; then
    echo "$usage" >&2
    exit 2
fi
share=${BASH_REMATCH[1]}
shares=${BASH_REMATCH[2]}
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

check_format() {
    local formatted
    mapfile -t formatted < <(sources | keep | sort)
    echo "clang-format: ${#formatted[@]} files"
    if ! (cd "$top" && clang-format --dry-run --Werror "${formatted[@]}"); then
        echo "lint: files above are not clang-formatted (run clang-format -i on them)" >&2
        return 1
    fi
}

# Translation units of ours, as the build compiles them; generated sources live in the build.
our_units() {
    python3 - "$build/compile_commands.json" "$top" <<'PY' | keep | sort -u
import json, os, sys
top = sys.argv[2] + "/"
for entry in json.load(open(sys.argv[1])):
    path = os.path.normpath(os.path.join(entry["directory"], entry["file"]))
    if path.startswith(top) and path.endswith(".cpp"):
        print(path[len(top):])
PY
}

check_tidy() {
    local all units
    mapfile -t all < <(our_units)
    if [ ${#all[@]} -eq 0 ]; then
        echo "lint: no sources of ours in $build/compile_commands.json" >&2
        return 2
    fi
    mapfile -t units < <(printf '%s\n' "${all[@]}" | awk -v n="$shares" -v k="$share" 'NR % n == k % n')
    echo "clang-tidy: ${#units[@]} of ${#all[@]} translation units (share $share/$shares)"
    [ ${#units[@]} -gt 0 ] || return 0
    if ! (cd "$top" && printf '%s\0' "${units[@]}" |
          xargs -0 -n1 -P"$jobs" clang-tidy -p "$build" --quiet 2>/dev/null); then
        echo "lint: clang-tidy found problems (see above)" >&2
        return 1
    fi
}

status=0
if [ "$mode" != tidy ]; then
    check_format || status=1
fi
if [ "$mode" != format ]; then
    check_tidy
    tidied=$?
    [ $tidied -eq 0 ] || status=$tidied
fi
exit $status
