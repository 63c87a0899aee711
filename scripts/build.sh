#!/usr/bin/env bash
# Builds the Windows products and leaves them in dist/x64/ and dist/x86/.
#
#   scripts/build.sh [x64] [x86]     the targets to build; both by default
source "$(dirname "$0")/common.sh"

(($#)) || set -- x64 x86
"$ROOT/scripts/setup.sh" "$@"

for target; do
  say "Building Windows $target"
  build "$target"
  dist=$ROOT/dist/$target
  rm -rf "$dist"
  mkdir -p "$dist"
  # The DLLs and the tools; the test, benchmark and preview programs stay in the build folder.
  shopt -s nullglob
  for product in "$ROOT/build/$target/bin"/*.{dll,exe}; do
    [[ ${product##*/} == *_test*.exe || ${product##*/} == *_bench.exe || ${product##*/} == *_preview.exe ]] ||
      cp "$product" "$dist/"
  done
  shopt -u nullglob
  say "  $(ls "$dist" | tr '\n' ' ')-> dist/$target"
done
