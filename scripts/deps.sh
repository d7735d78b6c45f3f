#!/usr/bin/env bash
# Installs what QUARRYTIDE needs on Debian 12 that the machine does not have yet.
# Usage: scripts/deps.sh [build|test]
set -euo pipefail

mode=${1:-build}

build_pkgs=(
  cmake ninja-build g++ pkg-config git
  nlohmann-json3-dev libfmt-dev libspdlog-dev libcurl4-openssl-dev libssl-dev
  libsqlite3-dev libarchive-dev libbrotli-dev libsecret-1-dev
  libgtk-3-dev libwebkit2gtk-4.1-dev
  nodejs npm
)
test_pkgs=(
  libgtest-dev libgmock-dev libcpp-httplib-dev
  gnome-keyring libsecret-tools dbus dbus-x11
  webkit2gtk-driver xvfb xauth xdotool
  chromium openjdk-17-jdk-headless unzip
)

pkgs=("${build_pkgs[@]}")
[ "$mode" = test ] && pkgs+=("${test_pkgs[@]}")

missing=()
for p in "${pkgs[@]}"; do
  # nodejs/npm may come from elsewhere (a newer Node); a working node and npm count.
  if [ "$p" = nodejs ] && command -v node >/dev/null; then continue; fi
  if [ "$p" = npm ] && command -v npm >/dev/null; then continue; fi
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  SUDO=""
  [ "$(id -u)" -ne 0 ] && SUDO=sudo
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

if ! ui/scripts/check-node.sh; then
  echo "Debian 12's own Node.js 18 cannot build it; install Node.js 20.19 or newer (for example from NodeSource) and run this again." >&2
  exit 1
fi
