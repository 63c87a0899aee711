#!/usr/bin/env bash
# The one test command: the engine under ASan and UBSan, the Windows x64 build and its tests under
# Wine, and the x86 build.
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

status=0
run_tests() {
  local preset=$1
  shift
  ctest --test-dir "$ROOT/build/$preset" --output-on-failure -j"$JOBS" "$@" || status=1
  report_skipped "$preset"
}

say "Native tests (ASan, UBSan)"
build asan
run_tests asan "$@"

say "Windows x64 tests (Wine)"
build x64
start_wine "$ROOT/build/x64/wineprefix"
run_tests x64 "$@"

say "Windows x86 build"
build x86

exit $status
