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
"$root/scripts/setup.sh" "$build"
"$root/scripts/test-env.sh" ctest --test-dir "$build" --output-on-failure -j "$(nproc)" --timeout 600
[ -n "$fast" ] && exit 0
"$root/scripts/test-sanitizers.sh" asan tsan
"$root/scripts/fuzz.sh"
