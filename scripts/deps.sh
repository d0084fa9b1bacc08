#!/usr/bin/env bash
# Installs the Debian packages the build and its checks need (the proxies,
# nftables and the delay line's vde_switch and wirefilter are programs the
# network tests run against), only when some are missing; packages named as
# arguments are installed by the same rule (scripts/fuzz.sh asks for clang
# this way). Only what the code uses today: the image and audio codecs come
# with the code that calls them.
set -euo pipefail

packages=(build-essential cmake ninja-build pkg-config libgtest-dev libgmock-dev
  libbenchmark-dev libyuv-dev libssl-dev zlib1g-dev libxxhash-dev libboost-context-dev
  libx11-dev libxrandr-dev libpam0g-dev xvfb clang-format git python3
  libxkbcommon-dev libxext-dev libxdamage-dev libxfixes-dev libxrender-dev libxi-dev libxtst-dev libxss-dev libpulse-dev pulseaudio libopus-dev libvpx-dev libpng-dev
  pulseaudio-utils
  libopengl-dev libglx-dev libegl-dev libgl1-mesa-dri libegl-mesa0 libglx-mesa0
  lld
  qt6-base-dev libqt6opengl6-dev libsystemd-dev dbus-daemon libqrencode-dev libzbar-dev
  xdg-utils shared-mime-info libglib2.0-bin desktop-file-utils
  dante-server microsocks nftables iproute2 vde-switch vde-wirefilter "$@")

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing missing packages: ${missing[*]}"
if [ "$(id -u)" -eq 0 ]; then
  sudo=()
elif command -v sudo >/dev/null 2>&1; then
  sudo=(sudo)
else
  echo "error: packages missing (${missing[*]}) and neither root nor sudo is available" >&2
  exit 1
fi
export DEBIAN_FRONTEND=noninteractive
"${sudo[@]}" apt-get update -qq
"${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
