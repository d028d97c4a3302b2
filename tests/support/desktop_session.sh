#!/usr/bin/env bash
# Runs one command inside a private desktop session: a virtual X display, a PulseAudio server
# whose only sink is a null sink, and a private runtime folder, where speech-dispatcher starts
# itself on first use. Everything started here is stopped again when the command ends.
# Usage: desktop_session.sh COMMAND [ARGS...]
set -uo pipefail

runtime=$(mktemp -d "${TMPDIR:-/tmp}/qingchuan-desktop.XXXXXX")
chmod 700 "$runtime"
pids=()

cleanup() {
    # speech-dispatcher leaves its pid file in the runtime folder when a test started it.
    local spd_pid
    for file in "$runtime"/speech-dispatcher/pid/*.pid; do
        [[ -f $file ]] || continue
        spd_pid=$(cat "$file")
        [[ $spd_pid =~ ^[0-9]+$ ]] && kill "$spd_pid" 2>/dev/null
    done
    for pid in "${pids[@]}"; do
        kill "$pid" 2>/dev/null
    done
    for pid in "${pids[@]}"; do
        wait "$pid" 2>/dev/null
    done
    rm -rf "$runtime"
}
trap cleanup EXIT

export XDG_RUNTIME_DIR=$runtime
export HOME=${HOME:-$runtime}

if command -v Xvfb >/dev/null; then
    # -displayfd picks a free display number and writes it once the server is ready.
    Xvfb -displayfd 3 -screen 0 1600x1000x24 -nolisten tcp 3>"$runtime/display" 2>"$runtime/xvfb.log" &
    pids+=($!)
    for _ in $(seq 100); do
        [[ -s $runtime/display ]] && break
        sleep 0.1
    done
    if [[ -s $runtime/display ]]; then
        export DISPLAY=":$(head -n1 "$runtime/display")"
    fi
fi

if command -v pulseaudio >/dev/null; then
    pulseaudio --daemonize=no --exit-idle-time=-1 --disallow-exit -n \
        --load="module-null-sink sink_name=qingchuan_null" \
        --load="module-native-protocol-unix" \
        --log-target="file:$runtime/pulse.log" &
    pids+=($!)
    for _ in $(seq 100); do
        pactl info >/dev/null 2>&1 && break
        sleep 0.1
    done
fi
# Under CI the sound server is part of the machine: without it the sound tests would skip and
# pass having played nothing.
if [[ ${CI:-} == true ]] && ! pactl info >/dev/null 2>&1; then
    echo "desktop_session: no sound server (pulseaudio missing or failed to start); failing under CI" >&2
    [[ -f $runtime/pulse.log ]] && cat "$runtime/pulse.log" >&2
    exit 1
fi

export QINGCHUAN_DESKTOP_SESSION=1
# In the background, so that a termination (a test time-out) still stops the command and
# runs the clean-up above.
"$@" &
child=$!
trap 'kill "$child" 2>/dev/null; exit 143' TERM INT HUP
wait "$child"
