#!/usr/bin/env bash
# Runs a command with what the tests need around it: an X display (Xvfb), a session bus for
# accessibility, and a PulseAudio daemon with a null sink and a test tone source. Anything
# already running is used as it is; whatever this script starts is stopped at the end.
set -uo pipefail
started_x="" started_pulse=""
cleanup() {
  [ -n "$started_pulse" ] && pulseaudio --kill 2>/dev/null
  [ -n "$started_x" ] && kill "$started_x" 2>/dev/null
  return 0
}
trap cleanup EXIT

if [ -z "${DISPLAY:-}" ] || ! xdpyinfo >/dev/null 2>&1; then
  for n in $(seq 90 130); do
    [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ] && continue
    Xvfb ":$n" -screen 0 1280x800x24 -nolisten tcp >/dev/null 2>&1 &
    started_x=$!
    export DISPLAY=":$n"
    for _ in $(seq 50); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.1; done
    break
  done
fi
export GDK_BACKEND=x11

if ! pactl info >/dev/null 2>&1; then
  pulseaudio --daemonize=yes --exit-idle-time=-1 --disallow-exit -n \
    --load="module-null-sink sink_name=nullsink" \
    --load="module-sine-source source_name=testsrc frequency=440" \
    --load="module-native-protocol-unix" >/dev/null 2>&1 && started_pulse=1
  for _ in $(seq 50); do pactl info >/dev/null 2>&1 && break; sleep 0.1; done
  pactl set-default-source testsrc >/dev/null 2>&1 || true
  pactl set-default-sink nullsink >/dev/null 2>&1 || true
fi

if [ -z "${DBUS_SESSION_BUS_ADDRESS:-}" ]; then
  dbus-run-session -- "$@"
else
  "$@"
fi
