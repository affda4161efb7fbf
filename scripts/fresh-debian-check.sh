#!/usr/bin/env bash
# Tries PARVANE as a newcomer would, on a fresh Debian 12 made with debootstrap
# (nothing installed but git): clone, the README's two commands, then CI's own
# script, each with LANG and LC_ALL unset. Before that a dovecot of the
# newcomer's own is started from its own configuration; afterwards it must
# still run, and nothing may be left behind: no process but that dovecot, and
# no file outside the clone, its build folders and the sample folder run.sh
# names (package files aside).
#
#   sudo bash scripts/fresh-debian-check.sh [ROOT]
#
# ROOT (default build-fresh/root in this checkout) is made anew. Needs root and
# the network for Debian's mirror; takes about an hour. Not part of CI.
set -euo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)
root=${1:-$repo/build-fresh/root}
mirror=${DEBIAN_MIRROR:-http://deb.debian.org/debian}
log=$root.log

say() { printf '%s\n' "== $*" | tee -a "$log"; }
fail() { say "FAIL: $*"; exit 1; }

command -v debootstrap >/dev/null || apt-get install -y -q debootstrap
mounted=()
cleanup() {
  # The newcomer's dovecot lives in the root: stop it before unmounting.
  if [ -f "$root/home/newcomer/dovecot/run/master.pid" ]; then
    kill "$(cat "$root/home/newcomer/dovecot/run/master.pid")" 2>/dev/null || true
    sleep 1
  fi
  for ((i = ${#mounted[@]} - 1; i >= 0; i--)); do umount -R "${mounted[i]}" 2>/dev/null || umount -l "${mounted[i]}" || true; done
}
trap cleanup EXIT

if mountpoint -q "$root/proc" 2>/dev/null; then fail "$root is still mounted from an earlier check"; fi
rm -rf "$root" "$log"
mkdir -p "$root"
say "debootstrap bookworm into $root"
debootstrap --variant=minbase bookworm "$root" "$mirror" >>"$log" 2>&1

for fs in proc sys dev; do
  mount --rbind "/$fs" "$root/$fs"
  mount --make-rslave "$root/$fs"
  mounted+=("$root/$fs")
done
cp /etc/resolv.conf "$root/etc/resolv.conf"

in_root() { chroot "$root" /usr/bin/env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root "$@"; }

say "git, and the newcomer's own dovecot"
in_root apt-get update -q >>"$log" 2>&1
in_root apt-get install -y -q --no-install-recommends git ca-certificates >>"$log" 2>&1
# The newcomer already runs a mail server from a configuration of their own.
# policy-rc.d keeps Debian's service from starting here, as a container would.
printf '#!/bin/sh\nexit 101\n' >"$root/usr/sbin/policy-rc.d"
chmod 0755 "$root/usr/sbin/policy-rc.d"
in_root apt-get install -y -q --no-install-recommends dovecot-imapd >>"$log" 2>&1
rm -f "$root/usr/sbin/policy-rc.d"
mkdir -p "$root/home/newcomer/dovecot/run" "$root/home/newcomer/dovecot/mail"
cat >"$root/home/newcomer/dovecot/dovecot.conf" <<'CONF'
protocols = imap
listen = 127.0.0.1
base_dir = /home/newcomer/dovecot/run
state_dir = /home/newcomer/dovecot/run
log_path = /home/newcomer/dovecot/dovecot.log
ssl = no
default_login_user = dovenull
default_internal_user = dovecot
service imap-login {
  inet_listener imap {
    port = 14301
  }
}
passdb {
  driver = static
  args = password=secret
}
userdb {
  driver = static
  args = uid=dovecot gid=dovecot home=/home/newcomer/dovecot/mail/%u
}
mail_location = maildir:~/Maildir
CONF
in_root dovecot -c /home/newcomer/dovecot/dovecot.conf
sleep 1
dovecot_pid=$(cat "$root/home/newcomer/dovecot/run/master.pid")
kill -0 "$dovecot_pid" || fail "the newcomer's dovecot did not start"

say "clone"
git clone -q --no-hardlinks "file://$repo" "$root/home/newcomer/parvane"
touch "$root/.fresh-check-start"
sleep 1

run_step() {
  local name=$1
  shift
  say "$name (LANG unset)"
  local start=$SECONDS
  if ! chroot "$root" /usr/bin/env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root \
    bash -c "cd /home/newcomer/parvane && $*" >>"$log" 2>&1; then
    fail "$name (see $log)"
  fi
  say "$name passed in $((SECONDS - start)) s"
}
run_step "bash scripts/run.sh" "bash scripts/run.sh"
run_step "the README's test command" 'ctest --test-dir build --output-on-failure -j "$(nproc)"'
run_step "bash .ci/run" "bash .ci/run"

say "what is left behind"
kill -0 "$dovecot_pid" || fail "the newcomer's dovecot no longer runs"
for proc in /proc/[0-9]*; do
  pid=${proc#/proc/}
  [ "$(readlink "$proc/root" 2>/dev/null)" = "$root" ] || continue
  [ "$pid" = "$dovecot_pid" ] && continue
  # The dovecot's own children (its log and config processes) are its own.
  ppid=$(awk '/^PPid:/ {print $2}' "$proc/status" 2>/dev/null || echo 0)
  [ "$ppid" = "$dovecot_pid" ] && continue
  fail "process left running: $pid $(tr '\0' ' ' <"$proc/cmdline")"
done
sample=$(grep -o '/tmp/parvane-sample\.[A-Za-z0-9]*' "$log" | head -n 1 || true)
# X servers make their socket folders in /tmp: they are the system's, not ours.
left=$(cd "$root" && find tmp var/tmp root home -xdev -mindepth 1 -newer .fresh-check-start \
  -not -path 'tmp/.X11-unix' -not -path 'tmp/.ICE-unix' \
  -not -path 'home/newcomer/parvane' -not -path 'home/newcomer/parvane/*' \
  -not -path 'home/newcomer/dovecot' -not -path 'home/newcomer/dovecot/*' \
  ${sample:+-not -path "${sample#/}" -not -path "${sample#/}/*"} \
  -print 2>/dev/null || true)
# /dev/shm is the host's: only the password hand-over blocks are ours.
left+=$(find "$root/dev/shm" -maxdepth 1 \( -iname '*parvane*' -o -iname '*mireto*' \) -print 2>/dev/null || true)
if [ -n "$left" ]; then
  say "files left behind:"
  printf '%s\n' "$left" | tee -a "$log"
  fail "files left outside the clone and the sample folder"
fi
say "all passed; the newcomer's dovecot still runs (pid $dovecot_pid)"
