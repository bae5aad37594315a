#!/usr/bin/env bash
# Installs the Debian packages listed in scripts/debian-packages.txt that are missing.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
mapfile -t wanted < <(grep -v '^\s*#' "$here/debian-packages.txt" | sed '/^\s*$/d')
missing=()
for pkg in "${wanted[@]}"; do
    dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed' || missing+=("$pkg")
done
[ ${#missing[@]} -eq 0 ] && exit 0
sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
echo "Installing ${#missing[@]} missing Debian packages: ${missing[*]}"
$sudo apt-get update -q
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -q --no-install-recommends "${missing[@]}"

# coturn's package enables and starts a system-wide relay with its default configuration, which
# lets anyone relay through this machine without credentials. The checker runs only its own
# relay inside a private network, so a service that this run brought in is switched off again.
if [[ " ${missing[*]} " == *" coturn "* ]] && [ -d /run/systemd/system ]; then
    if $sudo systemctl disable --now coturn.service >/dev/null 2>&1; then
        echo "Switched off the system-wide coturn service that its package started (the checker runs its own relay)."
    else
        echo "Could not switch off the system-wide coturn service; stop it with: sudo systemctl disable --now coturn" >&2
    fi
fi
