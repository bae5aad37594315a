#!/usr/bin/env bash
# Builds the Debian packages from the build tree (duz-checker, the window; duz-check, the
# monitoring command) and checks their contents, their dependencies and lintian's verdict.
set -euo pipefail
build=$1
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
(cd "$build" && cpack -G DEB -B "$out" >/dev/null)
desktop=$(ls "$out"/duz-checker_*.deb)
monitoring=$(ls "$out"/duz-check_*.deb)
fail() { echo "FAIL: $*"; exit 1; }

# has_paths DEB PATH...: every path is in the package.
has_paths() {
    local deb=$1 contents
    shift
    contents=$(dpkg --contents "$deb")
    for path in "$@"; do
        grep -q " $path\$" <<<"$contents" || { echo "$contents"; fail "$path missing from $(basename "$deb")"; }
    done
}
has_paths "$desktop" ./usr/bin/duz-checker ./usr/libexec/duz-checker/duz-checker \
    ./usr/share/applications/cn.duz.ServiceChecker.desktop ./usr/share/metainfo/cn.duz.ServiceChecker.metainfo.xml \
    ./usr/share/icons/hicolor/scalable/apps/cn.duz.ServiceChecker.svg ./usr/share/duz-checker/duz-checker.ini \
    ./usr/share/duz-checker/translations/duz-checker_en.qm ./usr/share/doc/duz-checker/copyright
has_paths "$monitoring" ./usr/bin/duz-check ./usr/libexec/duz-checker/nmap ./usr/share/man/man1/duz-check.1.gz \
    ./usr/lib/systemd/system/duz-check.service ./usr/lib/systemd/system/duz-check.timer \
    ./usr/lib/tmpfiles.d/duz-check.conf ./usr/share/doc/duz-check/copyright ./usr/share/doc/duz-check/changelog.gz \
    ./usr/lib/systemd/system/duz-check-exporter.service ./usr/share/doc/duz-check/examples/exporter.yml \
    ./usr/share/doc/duz-check/examples/prometheus.yml ./usr/share/doc/duz-check/examples/duz-check-rules.yml

# Each package holds exactly what its part of the installation installs, and the two parts make
# the whole installation: no file is left out, none is in both.
files_of_deb() { dpkg --contents "$1" | awk '$1 !~ /^d/ { print ($1 ~ /^l/) ? $(NF-2) : $NF }' | sort; }
installed() {
    rm -rf "$out/install"
    cmake --install "$build" --prefix "$out/install/usr" "$@" >/dev/null
    (cd "$out/install" && find . ! -type d | sort)
}
installed --component desktop >"$out/desktop.files"
installed --component monitoring >"$out/monitoring.files"
installed >"$out/all.files"
diff <(files_of_deb "$desktop") "$out/desktop.files" || fail "duz-checker is not the desktop part"
diff <(files_of_deb "$monitoring") "$out/monitoring.files" || fail "duz-check is not the monitoring part"
comm -12 "$out/desktop.files" "$out/monitoring.files" >"$out/shared.txt"
[ ! -s "$out/shared.txt" ] || { cat "$out/shared.txt"; fail "files in both packages"; }
diff <(sort "$out/desktop.files" "$out/monitoring.files") "$out/all.files" ||
    fail "installed files in neither package"

depends() { dpkg-deb --field "$1" Depends | tr ',' '\n' | sed 's/^ *//'; }
depends "$desktop" | grep -q '^libqt5widgets5' || fail "computed dependencies of the window missing: $(depends "$desktop")"
depends "$desktop" | grep -qx "duz-check (= $(dpkg-deb --field "$monitoring" Version))" ||
    fail "the window does not depend on this duz-check (its probe): $(depends "$desktop")"
depends "$monitoring" | grep -q '^libqt5core5a' || fail "computed dependencies of duz-check missing: $(depends "$monitoring")"
# A monitoring host gets no Widgets, Qt GUI, fonts or X.
if depends "$monitoring" | grep -E '^(libqt5widgets|libqt5gui|libqt5x11extras|libx11|libxcb|fonts-|fontconfig|gstreamer1.0-x\b)'; then
    fail "duz-check depends on desktop pieces"
fi
dpkg-deb -x "$monitoring" "$out/check"
if ldd "$out/check/usr/bin/duz-check" | grep -E 'libQt5(Widgets|Gui|X11Extras)|libX11|libxcb|libfontconfig|libGL'; then
    fail "duz-check links desktop libraries"
fi

# The desktop entry and the AppStream data as shipped, with their translated names.
dpkg-deb -x "$desktop" "$out/root"
desktop-file-validate "$out/root/usr/share/applications/cn.duz.ServiceChecker.desktop" ||
    fail "the desktop entry does not validate"
appstreamcli validate --no-net "$out/root/usr/share/metainfo/cn.duz.ServiceChecker.metainfo.xml" ||
    fail "the AppStream metadata does not validate"
# The shipped units as systemd reads them.
for unit in "$out"/check/usr/lib/systemd/system/*.service "$out"/check/usr/lib/systemd/system/*.timer; do
    systemd-analyze verify --man=no "$unit" 2>&1 | grep -v 'not executable\|No such file' | grep . &&
        fail "systemd finds fault with $(basename "$unit")"
done

# Errors fail the check; warnings are shown.
for deb in "$desktop" "$monitoring"; do
    lintian --no-tag-display-limit "$deb" | tee "$out/lintian.txt"
    if grep -q '^E:' "$out/lintian.txt"; then
        fail "lintian reports errors for $(basename "$deb")"
    fi
done
echo "PASS: $(basename "$desktop") $(basename "$monitoring")"
