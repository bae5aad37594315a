#!/usr/bin/env bash
# Builds the Debian package from the build tree and checks its contents and lintian's verdict.
set -euo pipefail
build=$1
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
(cd "$build" && cpack -G DEB -B "$out" >/dev/null)
deb=$(ls "$out"/*.deb)
contents=$(dpkg --contents "$deb")
for path in ./usr/bin/duz-checker ./usr/libexec/duz-checker/duz-checker ./usr/libexec/duz-checker/nmap \
    ./usr/share/applications/cn.duz.ServiceChecker.desktop ./usr/share/metainfo/cn.duz.ServiceChecker.metainfo.xml \
    ./usr/share/icons/hicolor/scalable/apps/cn.duz.ServiceChecker.svg ./usr/share/duz-checker/duz-checker.ini \
    ./usr/share/duz-checker/translations/duz-checker_en.qm \
    ./usr/bin/duz-check ./usr/share/man/man1/duz-check.1.gz \
    ./usr/lib/systemd/system/duz-check.service ./usr/lib/systemd/system/duz-check.timer \
    ./usr/lib/systemd/system/duz-check-exporter.service \
    ./usr/share/doc/duz-checker/examples/exporter.yml ./usr/share/doc/duz-checker/examples/prometheus.yml \
    ./usr/share/doc/duz-checker/examples/duz-check-rules.yml; do
    grep -q " $path\$" <<<"$contents" || { echo "FAIL: $path missing from the package"; echo "$contents"; exit 1; }
done
dpkg-deb --field "$deb" Depends | tr ',' '\n' | grep -q 'libqt5widgets5' ||
    { echo "FAIL: computed dependencies missing"; dpkg-deb --field "$deb" Depends; exit 1; }
# The desktop entry and the AppStream data as shipped, with their translated names.
dpkg-deb -x "$deb" "$out/root"
desktop-file-validate "$out/root/usr/share/applications/cn.duz.ServiceChecker.desktop" ||
    { echo "FAIL: the desktop entry does not validate"; exit 1; }
appstreamcli validate --no-net "$out/root/usr/share/metainfo/cn.duz.ServiceChecker.metainfo.xml" ||
    { echo "FAIL: the AppStream metadata does not validate"; exit 1; }
# Errors fail the check; warnings are shown.
lintian --no-tag-display-limit "$deb" | tee "$out/lintian.txt"
if grep -q '^E:' "$out/lintian.txt"; then
    echo "FAIL: lintian reports errors"
    exit 1
fi
echo "PASS: $(basename "$deb")"
