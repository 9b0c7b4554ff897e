#!/usr/bin/env bash
# Installs the Debian 12 packages Halvern needs to build, test and run.
# Idempotent: packages already present are skipped.
set -euo pipefail

packages=(
  build-essential python3 cmake ninja-build ccache pkg-config git lld
  qt6-base-dev qt6-base-dev-tools qt6-svg-dev qt6-multimedia-dev qt6-webengine-dev qt6-pdf-dev
  qt6-qpa-plugins libqt6svg6 libqt6opengl6-dev
  libssl-dev libplist-dev libxxhash-dev zlib1g-dev qtkeychain-qt6-dev libfontconfig-dev
  libgtest-dev libgmock-dev libcpp-httplib-dev libbenchmark-dev
  gstreamer1.0-plugins-base gstreamer1.0-plugins-good gstreamer1.0-plugins-bad gstreamer1.0-libav gstreamer1.0-tools libsoup2.4-1
  qt6-translations-l10n
  xvfb xauth libxcb1-dev libxcb-damage0-dev fonts-noto-cjk fonts-noto-color-emoji openssl curl python3
  gnome-keyring dbus dbus-x11 libsecret-tools
  libclang-rt-14-dev clang-14
  nginx aria2 iproute2 libnss3-tools
  libarchive-dev
  qt6-image-formats-plugins libheif-dev
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
echo "Installing: ${missing[*]}"
$SUDO apt-get update -qq
DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
