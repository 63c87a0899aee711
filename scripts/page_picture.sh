#!/usr/bin/env bash
# Opens the filter's property page in a real window on a virtual display and takes its picture.
#
#   scripts/page_picture.sh [OUTPUT.png]     docs/property_page.png by default
source "$(dirname "$0")/common.sh"

output=$(realpath -m "${1:-$ROOT/docs/property_page.png}")
"$ROOT/scripts/setup.sh" x64
build x64 page_preview
# A prefix of its own, drawing to the display (the tests' prefix draws into memory).
export WINEPREFIX=$ROOT/build/x64/wineprefix-display WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
[[ -f $WINEPREFIX/system.reg ]] || quietly "preparing Wine" xvfb-run -a wineboot -i
# The page shows the version of the module file registered for the filter's class.
mkdir -p "$(dirname "$output")"
alsa_null=$ROOT/build/x64/alsa-null.conf
[[ -f $alsa_null ]] || echo 'pcm.!default { type null }' >"$alsa_null"
export ALSA_CONFIG_PATH=$alsa_null
xvfb-run -a -s "-screen 0 640x400x24" bash -c '
  server="HKCR\\CLSID\\{9F062738-CD84-4F54-A3C4-BD5EB44F416B}\\InprocServer32"
  wine reg add "$server" /ve /d "$(winepath -w "$1/build/x64/bin/QuorvantelAudio.dll")" /f >/dev/null
  wine "$1/build/x64/bin/page_preview.exe" 9000 &
  sleep 6
  import -window root -crop 420x320+0+0 +repage "$2"
  wait' picture "$ROOT" "$output"
wineserver -k 2>/dev/null || true
say "  -> $output"
