#!/usr/bin/env bash
# The one test command: the engine under ASan and UBSan, the Windows x64 build and its tests under
# Wine, and the x86 build.
#
#   scripts/test.sh [CTEST-ARGUMENTS...]
#
# QUORVANTEL_STREAMS  a folder of real streams; the tests that need them are skipped without it
source "$(dirname "$0")/common.sh"

"$ROOT/scripts/setup.sh"

say "Native tests (ASan, UBSan)"
build asan
ctest --test-dir "$ROOT/build/asan" --output-on-failure -j"$(nproc)" "$@"

say "Windows x64 tests (Wine)"
build x64
start_wine "$ROOT/build/x64/wineprefix"
ctest --test-dir "$ROOT/build/x64" --output-on-failure -j"$(nproc)" "$@"

say "Windows x86 build"
build x86
