#!/usr/bin/env bash
# Runs a command inside a private D-Bus session with an unlocked GNOME Keyring as the secret
# service, in private HOME and XDG folders. The command sees QINGCHUAN_SECRET_SERVICE=1, or
# =missing when the keyring could not start (its tests then skip).
set -uo pipefail
work=$(mktemp -d "${TMPDIR:-/tmp}/qingchuan-keychain.XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/home" "$work/config" "$work/data" "$work/cache" "$work/runtime"
chmod 700 "$work/runtime"
export HOME="$work/home" XDG_CONFIG_HOME="$work/config" XDG_DATA_HOME="$work/data"
export XDG_CACHE_HOME="$work/cache" XDG_RUNTIME_DIR="$work/runtime"

if ! command -v dbus-run-session >/dev/null || ! command -v gnome-keyring-daemon >/dev/null ||
  ! command -v dbus-send >/dev/null; then
  echo "with_keychain: dbus-run-session, dbus-send or gnome-keyring-daemon is missing" >&2
  QINGCHUAN_SECRET_SERVICE=missing "$@"
  exit $?
fi

# The session bus of dbus-run-session lives as long as the inner script; the keyring runs in
# the foreground of that script, so it is stopped and reaped there.
inner='
  printf "%s" qingchuan-test | gnome-keyring-daemon --foreground --unlock --components=secrets >/dev/null 2>&1 &
  keyring=$!
  export QINGCHUAN_SECRET_SERVICE=missing
  for _ in $(seq 100); do
    if dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
        org.freedesktop.DBus.NameHasOwner string:org.freedesktop.secrets 2>/dev/null | grep -q "boolean true"; then
      QINGCHUAN_SECRET_SERVICE=1
      break
    fi
    kill -0 "$keyring" 2>/dev/null || break
    sleep 0.05
  done
  [[ $QINGCHUAN_SECRET_SERVICE == 1 ]] || echo "with_keychain: the keyring did not start" >&2
  "$@" &
  child=$!
  trap "kill \$child 2>/dev/null" TERM INT HUP
  wait "$child"
  status=$?
  kill "$keyring" 2>/dev/null
  wait "$keyring" 2>/dev/null
  exit $status
'
# In the background, so that a termination (a test time-out) still stops the session.
dbus-run-session -- bash -c "$inner" with_keychain "$@" &
session=$!
trap 'kill "$session" 2>/dev/null; wait "$session"; exit 143' TERM INT HUP
wait "$session"
