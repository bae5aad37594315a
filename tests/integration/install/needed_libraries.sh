#!/usr/bin/env bash
# duz-check runs on monitoring hosts without X: its link line alone keeps X, xcb and Qt's GUI
# and Widgets libraries out, so its ELF NEEDED entries name none of them.
#   needed_libraries.sh PROGRAM
set -uo pipefail
program=${1:?usage: needed_libraries.sh PROGRAM}
needed=$(readelf -d "$program" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p')
if [ -z "$needed" ]; then
    echo "FAIL: no NEEDED entries read from $program"
    exit 1
fi
if bad=$(grep -E '^(libX11|libxcb|libQt5Gui|libQt5Widgets|libQt5X11Extras)' <<<"$needed"); then
    echo "FAIL: $program needs"
    printf '  %s\n' $bad
    exit 1
fi
echo "ok: $program needs"
printf '  %s\n' $needed
