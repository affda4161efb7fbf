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
  x11-utils xdotool
  fonts-ipafont-gothic
  poppler-utils
  libimagequant-dev
  dovecot-imapd mutt procmail libpython3.11-testsuite
  apache2-data docbook-xsl
)

sudo=""
if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi
export DEBIAN_FRONTEND=noninteractive

# The servers among these packages (dovecot) are for the tests, which start
# their own instances. Debian's maintainer scripts would start the system
# service on install: a policy that refuses every service start for the length
# of the install prevents that, so nothing is started and, in turn, nothing has
# to be stopped: a mail server the machine ran before runs on untouched. A
# policy the machine already had is put back as it was.
policy=/usr/sbin/policy-rc.d
saved_policy=""
if [ -e "$policy" ]; then
  saved_policy=$(mktemp)
  $sudo cp -p "$policy" "$saved_policy"
fi
restore_policy() {
  if [ -n "$saved_policy" ]; then
    $sudo cp -p "$saved_policy" "$policy"
    rm -f "$saved_policy"
  else
    $sudo rm -f "$policy"
  fi
}
trap restore_policy EXIT
trap 'exit 130' INT TERM
printf '#!/bin/sh\n# Written by PARVANE scripts/install-deps.sh for the length of its install.\nexit 101\n' |
  $sudo tee "$policy" >/dev/null
$sudo chmod 0755 "$policy"

$sudo apt-get update -q
$sudo apt-get install -y -q --no-install-recommends "${packages[@]}"
