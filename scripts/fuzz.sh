#!/usr/bin/env bash
# Builds the libFuzzer targets of tests/fuzz with clang (ASan + UBSan) into build-fuzz/ and runs
# each for a bounded time. Fails on any crash, leak, time-out or sanitizer report; the input that
# caused it is kept as build-fuzz/artifacts/<target>-crash-... (replay: build-fuzz/tests/fuzz/<target> FILE).
# Each passed target reports its runs and its peak resident memory.
#
# Usage: scripts/fuzz.sh [target...]          (default: every tests/fuzz/*_fuzz.cpp)
#   FUZZ_SECONDS   seconds per target (default 60)
#   FUZZ_JOBS      targets run at once (default: one a core; each fuzzer uses one)
#   FUZZ_BUILD     build folder (default build-fuzz)
# New inputs that reach new code accumulate in build-fuzz/corpus/<target>/, so later runs start
# where earlier ones stopped; the committed seeds are tests/fuzz/corpus/<target>/.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${FUZZ_BUILD:-$root/build-fuzz}"
seconds="${FUZZ_SECONDS:-60}"
jobs="${FUZZ_JOBS:-$(nproc)}"
((jobs >= 1)) || jobs=1

generator=(); command -v ninja >/dev/null && generator=(-G Ninja)
if [ ! -f "$build/CMakeCache.txt" ]; then
  CC=clang CXX=clang++ cmake -S "$root" -B "$build" "${generator[@]}" -DFUZZ=ON >/dev/null
fi
cmake --build "$build" -j "${JOBS:-$(nproc)}" --target fuzz_targets

targets=("$@")
if ((${#targets[@]} == 0)); then
  for src in "$root"/tests/fuzz/*_fuzz.cpp; do targets+=("$(basename "$src" .cpp)"); done
fi

# Sanitizer reports end the run with an error; leaks count as faults, and so does a run past
# 2 GB resident or a single allocation past it (libFuzzer's -rss_limit_mb below).
# Two of the address sanitizer's own stores would otherwise grow a long session past that limit
# while the parser's heap stays small (speech_reply_fuzz: 2 GB after 890k runs, 25 MB live):
# - its quarantine (freed memory held back so a use after free is caught): 64 MB, not 256;
# - its store of allocation stacks, which never shrinks: the system's libraries (jsoncpp) keep
#   no frame pointers, so the fast unwinder reads stray frames above theirs and nearly every
#   allocation brings a new stack (kq_status_fuzz: 1.4 GB after 420k runs). Two frames, the
#   allocator and its caller, are all that is kept; replaying the saved input
#   (build-fuzz/tests/fuzz/<name> FILE) gives the whole stack.
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:allocator_may_return_null=1:quarantine_size_mb=64:malloc_context_size=2${ASAN_OPTIONS:+:$ASAN_OPTIONS}"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1${UBSAN_OPTIONS:+:$UBSAN_OPTIONS}"
export LSAN_OPTIONS="suppressions=$root/tests/sanitize/lsan.supp:print_suppressions=0${LSAN_OPTIONS:+:$LSAN_OPTIONS}"

# Targets that read files write them to a private folder; memory-backed when possible.
[ -z "${TMPDIR:-}" ] && [ -d /dev/shm ] && [ -w /dev/shm ] && export TMPDIR=/dev/shm
mkdir -p "$build/artifacts" "$build/logs"
key="$(sed -n 's/^LANG_SCRAMBLE_KEY:STRING=//p' "$build/CMakeCache.txt")"

# Seeds that are not plain text are made here from the committed text seeds.
make_seeds() {
  local name="$1" work="$2" seed
  case "$name" in
    langdata_file_fuzz)  # a packed language file from each source text
      for seed in "$root/tests/fuzz/corpus/langdata_file"/*.txt; do
        "$build/res/langpack/langpack" --key "$key" --source "$seed" \
          --output "$work/seed-$(basename "$seed" .txt).dat"
      done ;;
    langdata_entries_fuzz)  # NUL-terminated UTF-16LE entries from "key=value" lines
      for seed in "$root/tests/fuzz/corpus/langdata_entries"/*.txt; do
        tr '\n' '\0' <"$seed" | iconv -f UTF-8 -t UTF-16LE >"$work/seed-$(basename "$seed" .txt).bin"
      done ;;
    toolbox_list_fuzz)  # each list packed into an archive as the toolbox host serves it
      local folder; folder="$(mktemp -d)"
      for seed in "$root/tests/fuzz/corpus/toolbox_list"/*.xml; do
        cp "$seed" "$folder/skin.xml"
        (cd "$folder" && zip -q -X "$work/seed-$(basename "$seed" .xml).zip" skin.xml)
      done
      rm -rf "$folder" ;;
  esac
}

run_one() {
  local name="$1" corpus="${1%_fuzz}" work="$build/corpus/${1%_fuzz}"
  local seeds=("$root/tests/fuzz/corpus/$corpus")
  mkdir -p "$work"
  case "$name" in langdata_*) seeds=() ;; esac
  make_seeds "$name" "$work"
  # Leak stacks that start inside libgsf must unwind through it, whole, for its suppression to
  # match (the slow unwinder reads true stacks, so their store stays small).
  local asan="$ASAN_OPTIONS"
  case "$name" in langdata_file_fuzz) asan="$asan:fast_unwind_on_malloc=0:malloc_context_size=30" ;; esac
  if ASAN_OPTIONS="$asan" "$build/tests/fuzz/$name" -max_total_time="$seconds" -timeout=20 -rss_limit_mb=2048 \
       -print_final_stats=1 -artifact_prefix="$build/artifacts/$name-" \
       "$work" "${seeds[@]}" >"$build/logs/$name.log" 2>&1; then
    local runs peak
    runs="$(grep -m1 -o 'stat::number_of_executed_units: *[0-9]*' "$build/logs/$name.log" | grep -o '[0-9]*$')"
    peak="$(grep -m1 -o 'stat::peak_rss_mb: *[0-9]*' "$build/logs/$name.log" | grep -o '[0-9]*$')"
    echo "fuzz: $name passed ($runs runs, peak ${peak:-?} MB resident)"
  else
    echo "fuzz: $name FAILED (log $build/logs/$name.log)"
    grep -E -A25 'ERROR: |runtime error|SUMMARY|Test unit written' "$build/logs/$name.log" | head -60
    return 1
  fi
}

echo "fuzz: ${#targets[@]} targets, ${seconds}s each, $jobs at a time"
rm -f "$build"/logs/*.failed
for name in "${targets[@]}"; do
  while (($(jobs -rp | wc -l) >= jobs)); do wait -n || true; done
  { run_one "$name" || touch "$build/logs/$name.failed"; } &
done
wait
if compgen -G "$build/logs/*.failed" >/dev/null; then echo "fuzz: FAILED"; exit 1; fi
echo "fuzz: every target passed"
