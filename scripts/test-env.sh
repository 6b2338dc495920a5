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
  # Xvfb takes a free display number itself (two runs starting at once never share one) and
  # writes it once it listens.
  number_file="$(mktemp)"
  Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp 3>"$number_file" >/dev/null 2>&1 &
  started_x=$!
  for _ in $(seq 100); do [ -s "$number_file" ] && break; sleep 0.1; done
  export DISPLAY=":$(tr -dc 0-9 <"$number_file")"
  rm -f "$number_file"
  for _ in $(seq 50); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.1; done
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
