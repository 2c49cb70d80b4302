#!/usr/bin/env bash
# Installs every Debian package listed in scripts/packages.txt (or in the list
# named as the argument). Idempotent: when all of them are present it only
# checks and returns.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
# Another list may be named, such as the optional conformance packages.
list="${1:-$here/packages.txt}"
mapfile -t wanted < <(grep -v '^\s*#' "$list" | grep -v '^\s*$')
missing=()
for p in "${wanted[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi
# Several builds may set up at once; apt and dpkg take one caller at a time.
exec 9>"${TMPDIR:-/tmp}/qmv-setup.lock"
flock 9
echo "setup: installing ${missing[*]}"
sudo_cmd=""
[ "$(id -u)" -eq 0 ] || sudo_cmd="sudo"
export DEBIAN_FRONTEND=noninteractive
$sudo_cmd apt-get -o DPkg::Lock::Timeout=600 update -qq >/tmp/qmv-apt.log 2>&1 || { cat /tmp/qmv-apt.log; exit 1; }
$sudo_cmd apt-get -o DPkg::Lock::Timeout=600 install -y -qq --no-install-recommends "${missing[@]}" >>/tmp/qmv-apt.log 2>&1 || { cat /tmp/qmv-apt.log; exit 1; }
