#!/usr/bin/env bash
# The one test command: the engine under ASan and UBSan, its threaded tests under ThreadSanitizer,
# every fuzz target for a few seconds, the Windows x64 build and its tests under Wine, and the x86
# build; both modules' exports, imports and flags are checked.
#
#   scripts/test.sh [CTEST-ARGUMENTS...]
#
# QUORVANTEL_STREAMS  a folder of real streams; the tests that need them are skipped without it
source "$(dirname "$0")/common.sh"

# A share of the machine, which others may be using too.
JOBS=${QUORVANTEL_JOBS:-$(($(nproc) > 8 ? 8 : $(nproc)))}
export CMAKE_BUILD_PARALLEL_LEVEL=$JOBS

"$ROOT/scripts/setup.sh"

# ctest counts a skipped case as part of a passing program, so name the skipped cases.
report_skipped() {
  local log=$ROOT/build/$1/Testing/Temporary/LastTest.log skipped
  skipped=$(grep -E '^\[  SKIPPED \] [A-Za-z_]' "$log" 2>/dev/null | sed -E 's/ \([0-9]+ ms\)$//' | sort -u || true)
  [[ -z $skipped ]] || say "Skipped in $1 ($(wc -l <<<"$skipped")):"$'\n'"$skipped"
}

status=0 passed=0 failed=0
run_tests() {
  local preset=$1 output summary
  shift
  output=$(mktemp)
  if ! ctest --test-dir "$ROOT/build/$preset" --output-on-failure -j"$JOBS" "$@" | tee "$output"; then
    status=1
  fi
  # "N% tests passed, F tests failed out of T"
  summary=$(grep -E '^[0-9]+% tests passed, [0-9]+ tests failed out of [0-9]+' "$output" | tail -1)
  rm -f "$output"
  if [[ $summary =~ ([0-9]+)\ tests\ failed\ out\ of\ ([0-9]+) ]]; then
    failed=$((failed + BASH_REMATCH[1]))
    passed=$((passed + BASH_REMATCH[2] - BASH_REMATCH[1]))
  fi
  report_skipped "$preset"
}

say "Native tests (ASan, UBSan)"
build asan
run_tests asan "$@"

say "Threaded tests (ThreadSanitizer)"
build tsan stream_tests
run_tests tsan -R '^stream_tests$'

say "Fuzz targets, briefly"
QUORVANTEL_FUZZ_JOBS=$JOBS "$ROOT/scripts/fuzz.sh" 3 || status=1

say "Windows x64 tests (Wine)"
build x64
"$ROOT/scripts/check_binaries.sh" "$ROOT/build/x64"
start_wine "$ROOT/build/x64/wineprefix"
run_tests x64 "$@"

say "Windows x86 build"
build x86
"$ROOT/scripts/check_binaries.sh" "$ROOT/build/x86"

echo "ctest: $passed passed, $failed failed"
exit $status
