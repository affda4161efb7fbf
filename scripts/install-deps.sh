#!/usr/bin/env bash
# Installs the Debian packages that build, test and benchmark PARVANE.
# Safe to run again: apt-get skips what is already installed.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config git
  clang libclang-rt-dev
  libicu-dev
  libsqlite3-dev
  libjpeg62-turbo-dev
  qt6-base-dev
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  zlib1g-dev libpng-dev libgif-dev
  libpng-tools
  python3 python3-aiosmtpd
  dovecot-pop3d
  libgmime-3.0-dev
  pngcheck
  chromium-headless-shell
  procps
  lua5.4 liblua5.4-dev
  xdg-utils desktop-file-utils shared-mime-info libglib2.0-bin
  xvfb
  xauth
  x11-utils
  fonts-ipafont-gothic
  poppler-utils
  libimagequant-dev
)

sudo=""
if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -q
$sudo apt-get install -y -q --no-install-recommends "${packages[@]}"

# The POP3 server is for the tests, which start their own instance: leave no
# system service running.
if command -v systemctl >/dev/null 2>&1 && [ -d /run/systemd/system ]; then
  $sudo systemctl disable --now dovecot >/dev/null 2>&1 || true
fi
if pgrep -x dovecot >/dev/null 2>&1; then
  $sudo pkill -x dovecot || true
fi
