#!/usr/bin/env bash
# Runs a command with a private PulseAudio server whose only sink is a null sink, in private
# HOME and XDG folders: the real audio adapter plays at real speed and nothing is heard. The
# command sees QINGCHUAN_PULSE_SESSION=1, or =missing when no sound server could start (its
# tests then skip, but under CI=true the run fails: there the sound server is part of the
# machine, and tests that skip would pass without having played anything).
set -uo pipefail
work=$(mktemp -d "${TMPDIR:-/tmp}/qingchuan-pulse.XXXXXX")
mkdir -p "$work/home" "$work/runtime"
chmod 700 "$work/runtime"
export HOME="$work/home" XDG_RUNTIME_DIR="$work/runtime" XDG_CONFIG_HOME="$work/home/.config"
socket="$work/pulse.sock"

server=
cleanup() {
  if [[ -n $server ]]; then
    kill "$server" 2>/dev/null
    wait "$server" 2>/dev/null
  fi
  rm -rf "$work"
}
trap cleanup EXIT

export QINGCHUAN_PULSE_SESSION=missing
if command -v pulseaudio >/dev/null; then
  pulseaudio -n --daemonize=no --exit-idle-time=-1 --use-pid-file=no --disable-shm=yes \
    --log-target=file:"$work/pulse.log" --log-level=error \
    -L "module-null-sink sink_name=qingchuan_null" \
    -L "module-native-protocol-unix socket=$socket auth-anonymous=1" &
  server=$!
  for _ in $(seq 100); do
    [[ -S $socket ]] && break
    kill -0 "$server" 2>/dev/null || break
    sleep 0.05
  done
  if [[ -S $socket ]]; then
    export PULSE_SERVER="unix:$socket" QINGCHUAN_PULSE_SESSION=1
  else
    echo "with_pulse: the sound server did not start" >&2
  fi
fi
if [[ $QINGCHUAN_PULSE_SESSION != 1 && ${CI:-} == true ]]; then
  echo "with_pulse: no sound server (pulseaudio missing or failed to start); failing under CI" >&2
  [[ -f $work/pulse.log ]] && cat "$work/pulse.log" >&2
  exit 1
fi
# In the background, so that a termination (a test time-out) still stops the command and runs
# the clean-up.
"$@" &
child=$!
trap 'kill "$child" 2>/dev/null; exit 143' TERM INT HUP
wait "$child"
