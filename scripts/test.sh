#!/usr/bin/env bash
# Sets up the project (packages and build) and runs every test: the normal build's tests, the
# sanitizer builds' tests (scripts/test-sanitizers.sh) and the fuzz targets (scripts/fuzz.sh).
# Usage: scripts/test.sh [--fast]      --fast: only the normal build's tests
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$root/build"
fast=""
case "${1:-}" in
  --fast) fast=1 ;;
  "") ;;
  *) echo "usage: $0 [--fast]" >&2; exit 2 ;;
esac

begin=$SECONDS
step() {  # step <name> <command...>: runs it and says how long it took
  local name="$1" start=$SECONDS; shift
  "$@"
  echo "test.sh: $name passed in $((SECONDS - start)) s (total $((SECONDS - begin)) s)"
}
normal_tests() {
  "$root/scripts/setup.sh" "$build"
  "$root/scripts/check-format.sh"
  # Two tests more than cores: many of them spend their time waiting (on a stalled server, a
  # deadline, a program starting), and the cores would idle meanwhile.
  "$root/scripts/test-env.sh" ctest --test-dir "$build" --output-on-failure -j "$(($(nproc) + 2))" \
    --timeout 600
}
step "normal build and tests" normal_tests
[ -n "$fast" ] && exit 0
step "AddressSanitizer + UndefinedBehaviorSanitizer build and tests" "$root/scripts/test-sanitizers.sh" asan
step "ThreadSanitizer build and threaded tests" "$root/scripts/test-sanitizers.sh" tsan
# A regression check from the committed seeds (longer sessions: README): half a minute a target
# on five cores or more; on fewer, where the targets take turns, 6 s a core (12 s on two), so the
# step stays about two minutes.
fuzz_seconds=$((6 * $(nproc)))
((fuzz_seconds > 30)) && fuzz_seconds=30
step "fuzzing" env FUZZ_SECONDS="${FUZZ_SECONDS:-$fuzz_seconds}" "$root/scripts/fuzz.sh"
