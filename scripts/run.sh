#!/usr/bin/env bash
# Sets up the project, starts the local back end in the background (the build's secrets, the
# fixed ports 18080 and 18443 that build/app/service.ini points at) and runs the program. The
# back end stops when the program exits. Its log, which also shows the SMS codes it "sends", is
# build/backend.log; its accounts stay in build/backend-state.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$root/build"
# Only the program and what it runs with (player library, language data, back end, account
# helper); the tests are built by scripts/test.sh.
BUILD_TARGETS=program "$root/scripts/setup.sh" "$build"

state="$build/backend-state"
ready="$state/ready"
log="$build/backend.log"
mkdir -p "$state"
chmod 0700 "$state"
rm -f "$ready"
"$build/backend/backend" --secrets "$build/secrets" --state "$state" \
  --http-port 18080 --https-port 18443 --ready-file "$ready" >"$log" 2>&1 &
backend_pid=$!
stop_backend() {
  kill "$backend_pid" 2>/dev/null || true
  wait "$backend_pid" 2>/dev/null || true
}
trap stop_backend EXIT

for _ in $(seq 600); do
  [ -s "$ready" ] && break
  if ! kill -0 "$backend_pid" 2>/dev/null; then
    cat "$log" >&2
    echo "run: the back end did not start (is another one using ports 18080/18443?)" >&2
    exit 1
  fi
  sleep 0.1
done
[ -s "$ready" ] || { echo "run: the back end did not get ready; see $log" >&2; exit 1; }
echo "run: back end at https://127.0.0.1:18443 (log and SMS codes: $log)"

# First start: without a saved account, register a phone account on the local back end and save
# it, so the program can convert at once. A saved account is left alone. RUN_PHONE picks the number.
"$build/app/register-local-account" "$log" "${RUN_PHONE:-13800138000}" ||
  echo "run: no account registered; sign in from the program" >&2

status=0
"$build/app/Orvalen" "$@" || status=$?
exit "$status"
