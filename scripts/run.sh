#!/usr/bin/env bash
# Sets up the project, makes sure the local back end runs (the build's secrets, the fixed ports
# 18080 and 18443 that build/app/service.ini points at) and runs the program.
#
# A back end of this build that already answers on the ports (another run.sh started it) is used
# as it is; the back end stops when the last run.sh that uses it ends. When anything else holds a
# port, the run stops with a message naming it; so it does when a back end on other ports holds
# the state folder (one back end per state folder). The back end's log, which also shows the SMS codes
# it "sends", is build/backend.log, only ever appended to; its accounts stay in
# build/backend-state.
#
# For the tests: RUN_BUILD_DIR is the build to run (default build/), RUN_BACKEND_DIR holds the
# back end's state and log in its place, RUN_HTTP_PORT and RUN_HTTPS_PORT move the back end (the
# program's service.ini still names 18443), and RUN_PROGRAM is run with the arguments in place of
# the program, without the set-up and the account registration.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${RUN_BUILD_DIR:-$root/build}"
home="${RUN_BACKEND_DIR:-$build}"
http_port="${RUN_HTTP_PORT:-18080}"
https_port="${RUN_HTTPS_PORT:-18443}"
program="${RUN_PROGRAM:-}"
if [ -z "$program" ]; then
  # Only the program and what it runs with (player library, language data, back end, account
  # helper); the tests are built by scripts/test.sh.
  BUILD_TARGETS=program "$root/scripts/setup.sh" "$build"
  program="$build/app/Orvalen"
fi

backend="$build/backend/backend"
state="$home/backend-state"
ready="$state/ready"
log="$home/backend.log"
mkdir -p "$state"
chmod 0700 "$state"

# Each run.sh holds a shared lock on users.lock while it uses the back end; the one that can take
# it alone at its end is the last, and stops the back end. Starting one happens under start.lock.
exec {users}>>"$state/users.lock"
flock -s "$users"

# The pid of the back end that the ready file names, when it is this build's, on these ports, and
# still running (a back end rebuilt since it started counts as this build's).
running_backend() {
  [ -s "$ready" ] || return 1
  local pid exe
  pid="$(sed -n 's/^pid=//p' "$ready")"
  [ -n "$pid" ] && grep -qx "http=$http_port" "$ready" && grep -qx "https=$https_port" "$ready" ||
    return 1
  exe="$(readlink "/proc/$pid/exe" 2>/dev/null)" || return 1
  [ "${exe% (deleted)}" = "$(readlink -f "$backend")" ] || return 1
  echo "$pid"
}

# Running, and not a zombie (which has no program any more).
alive() { readlink "/proc/$1/exe" >/dev/null 2>&1; }
answers() { (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null; }

stop_backend_if_last() {
  flock -x -n "$users" || return 0  # others still use it
  local pid
  if pid="$(running_backend)"; then
    kill "$pid" 2>/dev/null || true
    for _ in $(seq 100); do
      alive "$pid" || break
      sleep 0.1
    done
  fi
  rm -f "$ready"
}
trap stop_backend_if_last EXIT

exec {starting}>>"$state/start.lock"
flock -x "$starting"
if pid="$(running_backend)" && answers "$http_port" && answers "$https_port"; then
  echo "run: using the back end already running (pid $pid)"
elif ! flock -n "$state/backend.lock" true; then
  # A back end on other ports holds the state folder (the lock is the back end's own): it and
  # its ready file stay as they are, and a second one would stop at once.
  echo "run: the back end's state folder $state is in use by another back end" \
    "(pid $(cat "$state/backend.lock" 2>/dev/null)); stop it, or set RUN_BACKEND_DIR" >&2
  trap - EXIT  # this run neither started nor used a back end
  exit 1
else
  rm -f "$ready"
  offset="$(stat -c %s "$log" 2>/dev/null || echo 0)"
  # In a session of its own: it outlives this script while another run.sh uses it. The lock
  # files stay with this script.
  setsid -w "$backend" --secrets "$build/secrets" --state "$state" \
    --http-port "$http_port" --https-port "$https_port" --ready-file "$ready" \
    </dev/null >>"$log" 2>&1 {users}>&- {starting}>&- &
  started=$!
  for _ in $(seq 600); do
    [ -s "$ready" ] && break
    if ! alive "$started"; then
      tail -c +"$((offset + 1))" "$log" >&2
      echo "run: the back end did not start (see above; its log is $log)" >&2
      exit 1
    fi
    sleep 0.1
  done
  [ -s "$ready" ] || { echo "run: the back end did not get ready; see $log" >&2; exit 1; }
fi
flock -u "$starting"
exec {starting}>&-
echo "run: back end at https://127.0.0.1:$https_port (log and SMS codes: $log)"

status=0
if [ -z "${RUN_PROGRAM:-}" ]; then
  # First start: without a saved account, register a phone account on the local back end and
  # save it, so the program can convert at once. A saved account is left alone. RUN_PHONE picks
  # the number.
  "$build/app/register-local-account" "$log" "${RUN_PHONE:-13800138000}" {users}>&- ||
    echo "run: no account registered; sign in from the program" >&2
fi
"$program" "$@" {users}>&- || status=$?
exit "$status"
