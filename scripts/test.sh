#!/usr/bin/env bash
# Sets up the project (packages and build) and runs every test.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$root/build"
"$root/scripts/setup.sh" "$build"
"$root/scripts/test-env.sh" ctest --test-dir "$build" --output-on-failure -j "$(nproc)" --timeout 600
