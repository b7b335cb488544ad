#!/usr/bin/env bash
# Runs apt-get on the machine's own lists and packages under one lock that
# every set-up step of the project takes (dev.sh's and the library
# recipes'), so that two builds on one machine wait for each other instead
# of breaking each other. Against other users of apt, such as an automatic
# update, apt-get waits for dpkg's lock, and an update that finds apt's
# lists locked is tried again.
# Usage: tools/apt_locked.sh update | install PACKAGE...
# Needs root.
set -euo pipefail

LOCK=/run/lock/mod_merger-apt.lock
WAIT_SECONDS=600       # for dpkg's lock, held by another apt
UPDATE_TRIES=30        # 10 s apart, while another apt holds the lists

# The script runs again under flock, which holds the lock itself (-o): a
# daemon that a package's set-up starts must not inherit it.
if [ -z "${MOD_MERGER_APT_LOCKED:-}" ]; then
  mkdir -p "$(dirname "$LOCK")"
  MOD_MERGER_APT_LOCKED=1 exec flock -o "$LOCK" bash "$0" "$@"
fi

case "${1:-}" in
  update)
    for ((try = 1; ; try++)); do
      apt-get -o DPkg::Lock::Timeout=$WAIT_SECONDS update -qq && exit 0
      [ "$try" -lt "$UPDATE_TRIES" ] || exit 1
      echo "apt_locked: apt-get update failed; trying again in 10 s" >&2
      sleep 10
    done
    ;;
  install)
    shift
    DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=$WAIT_SECONDS install -y -qq \
      --no-install-recommends "$@"
    ;;
  *)
    sed -n '2,9p' "$0" >&2
    exit 2
    ;;
esac
