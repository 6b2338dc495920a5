#!/usr/bin/env bash
# Builds and runs the tests with the sanitizers:
#   asan  every test, built with AddressSanitizer and UndefinedBehaviorSanitizer (build-asan/)
#   tsan  the threaded tests named in tests/sanitize/tsan-tests.txt, built with ThreadSanitizer
#         (build-tsan/, only the programs they need)
# Usage: scripts/test-sanitizers.sh [asan] [tsan]        (default: both)
# Suppressions (tests/sanitize/*.supp) cover faults inside system libraries only.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
kinds=("$@"); ((${#kinds[@]})) || kinds=(asan tsan)
# Builds and tests both take one job a core: the sanitizers' own work leaves no core waiting, and
# the timing tests need their share of it.
jobs="${JOBS:-$(nproc)}"
supp="$root/tests/sanitize"

# Any report fails the test that caused it (also while the build runs the tools it built).
# intercept_tls_get_addr=0: this runtime takes a thread-local block of a library loaded at run
# time (libKQ.so, the player library, GTK's modules...) that malloc placed 16 bytes into a page
# for an old glibc's block with a header in front, reads the allocator's own header as the
# block's bounds, and the leak check at exit then walks that range and dies ("Tracer caught
# signal 11"): by chance, more often on a busy machine. Without it such blocks are still
# walked, as heap blocks reachable from the thread's block table.
export ASAN_OPTIONS="detect_leaks=1:check_initialization_order=1:strict_init_order=1:intercept_tls_get_addr=0${ASAN_OPTIONS:+:$ASAN_OPTIONS}"
export LSAN_OPTIONS="suppressions=$supp/lsan.supp:print_suppressions=0${LSAN_OPTIONS:+:$LSAN_OPTIONS}"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1${UBSAN_OPTIONS:+:$UBSAN_OPTIONS}"
export TSAN_OPTIONS="suppressions=$supp/tsan.supp:halt_on_error=1:second_deadlock_stack=1${TSAN_OPTIONS:+:$TSAN_OPTIONS}"

generator=(); command -v ninja >/dev/null && generator=(-G Ninja)
configure() {  # configure <build dir> <options...>
  local build="$1"; shift
  # -O1 and line tables only: quicker to build, still fast enough, and reports name their lines.
  # Assertions stay on.
  [ -f "$build/CMakeCache.txt" ] || cmake -S "$root" -B "$build" "${generator[@]}" \
    -DCMAKE_BUILD_TYPE=Debug -DCMAKE_C_FLAGS_DEBUG="-O1 -g1" -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g1" \
    "$@" >/dev/null
}

for kind in "${kinds[@]}"; do
  case "$kind" in
    asan)
      build="$root/build-asan"
      configure "$build" -DSANITIZE=address
      cmake --build "$build" -j "$jobs"
      # Reports go to files, so those of child processes (the back end, tools) count too.
      reports="$build/sanitizer-reports"
      rm -rf "$reports"; mkdir -p "$reports"
      status=0
      ASAN_OPTIONS="$ASAN_OPTIONS:log_path=$reports/asan" UBSAN_OPTIONS="$UBSAN_OPTIONS:log_path=$reports/ubsan" \
        "$root/scripts/test-env.sh" ctest --test-dir "$build" --output-on-failure -j "$jobs" --timeout 900 ||
        status=1
      if compgen -G "$reports/*" >/dev/null; then
        for report in "$reports"/*; do echo "== $report"; cat "$report"; done
        echo "sanitizers: reports above (from the tests or the processes they started)"
        status=1
      fi
      ((status == 0)) || exit 1
      ;;
    tsan)
      build="$root/build-tsan"
      configure "$build" -DSANITIZE=thread
      programs=() suites=()
      while read -r program rest; do
        [[ -z "$program" || "$program" == \#* ]] && continue
        if [ "$program" = needs ]; then programs+=($rest); continue; fi
        programs+=("$program"); suites+=($rest)
      done <"$supp/tsan-tests.txt"
      cmake --build "$build" -j "$jobs" --target "${programs[@]}"
      filter="^($(IFS='|'; echo "${suites[*]}"))\\."
      "$root/scripts/test-env.sh" ctest --test-dir "$build" --output-on-failure -j "$jobs" --timeout 900 \
        -R "$filter" --no-tests=error
      ;;
    *) echo "usage: $0 [asan] [tsan]" >&2; exit 2 ;;
  esac
done
