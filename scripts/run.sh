#!/usr/bin/env bash
# Sets up the project and runs the program.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$root/build"
"$root/scripts/setup.sh" "$build"
exec "$build/app/Orvalen" "$@"
