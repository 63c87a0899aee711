# Shared by the other scripts: where things are, and how to report and build.
# shellcheck shell=bash

set -euo pipefail

ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
export QUORVANTEL_CACHE=${QUORVANTEL_CACHE:-$ROOT/.cache}

say() { printf '%s\n' "$*" >&2; }

fail() {
  say "error: $*"
  exit 1
}

# quietly WHAT COMMAND...: runs the command, and shows its output only when it fails.
quietly() {
  local what=$1 output
  shift
  output=$("$@" 2>&1) && return
  tail -n 60 <<<"$output" >&2
  fail "$what failed"
}

# build PRESET [TARGET...]: configures one of CMakePresets.json when need be, and builds it.
build() {
  local preset=$1
  shift
  [[ -f $ROOT/build/$preset/build.ninja ]] ||
    quietly "configuring $preset" cmake -S "$ROOT" --preset "$preset"
  quietly "building $preset" cmake --build "$ROOT/build/$preset" ${1:+--target "$@"}
}

# start_wine PREFIX: prepares the prefix once, and keeps its server up until this script ends.
start_wine() {
  export WINEPREFIX=$1 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
  if [[ ! -f $WINEPREFIX/system.reg ]]; then
    mkdir -p "$WINEPREFIX"
    quietly "preparing Wine" wineboot -i
  fi
  # A server that is already up on this prefix serves as well.
  wineserver -p 2>/dev/null || true
  # Windows that the tests open live in memory, with or without a display. The desktop process
  # that `reg` starts still has the old driver, so the server starts afresh.
  if ! grep -q '"Graphics"="null"' "$WINEPREFIX/user.reg" 2>/dev/null; then
    wine reg add 'HKCU\Software\Wine\Drivers' /v Graphics /d null /f >/dev/null 2>&1
    wineserver -k 2>/dev/null || true
    wineserver -w
    wineserver -p
  fi
  # Wine's own services outlive the program that starts them, and must not hold a test's output open.
  wine wineboot </dev/null >/dev/null 2>&1
  trap 'wineserver -k 2>/dev/null || true' EXIT
}
