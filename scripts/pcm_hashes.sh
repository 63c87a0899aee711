#!/usr/bin/env bash
# One line per real stream and output setting: a hash of the PCM that the filter's decoder chain
# makes, its byte count, the stream and the settings. Taken before and after a change, the two
# listings differ only where an output sample moved.
#
#   scripts/pcm_hashes.sh [--windows] > hashes.txt
#
# --windows  the chain built for Windows by the product's own toolchain, run under Wine (slower);
#            by default the native build
#
# QUORVANTEL_STREAMS names the folder of real streams.
source "$(dirname "$0")/common.sh"

[[ -n ${QUORVANTEL_STREAMS:-} ]] || fail "QUORVANTEL_STREAMS must name the real streams"

if [[ ${1:-} == --windows ]]; then
  "$ROOT/scripts/setup.sh" x64
  build x64 pcm_hashes
  start_wine "$ROOT/build/x64/wineprefix"
  run() { wine "$ROOT/build/x64/bin/pcm_hashes.exe" "$(winepath -w "$1")" "${@:2}"; }
else
  build native pcm_hashes
  run() { "$ROOT/build/native/tests/bench/pcm_hashes" "$@"; }
fi

# Each layout the filter offers a stream of, its width options, and the AC-3 path's matrix
# surround and virtual speakers.
SETTINGS=(
  "OutputSetting=0"
  "OutputSetting=2"
  "OutputSetting=6"
  "OutputSetting=9"
  "OutputSetting=11"
  "OutputSetting=11 Convt24to16=1"
  "OutputSetting=12"
  "OutputSetting=9 DPL2=1"
  "OutputSetting=11 DDEX=1"
  "OutputSetting=0 DVS=1"
  "OutputSetting=9 DVS=2"
  "OutputSetting=9 LFEType=0"
  "OutputSetting=9 DolbyAudioGain=0.5"
)

for file in "$QUORVANTEL_STREAMS"/{ac3/*.ac3,eac3/*.ec3,dts/*.dts,truehd/*.thd,mlp/*.mlp,mpa/*.mp2}; do
  for settings in "${SETTINGS[@]}"; do
    # shellcheck disable=SC2086 # the settings are words
    run "$file" UseSystemOutputSettings=0 $settings | tr -d '\r' |
      awk -v name="${file#"$QUORVANTEL_STREAMS"/}" '{ $3 = name; print }'
  done
done
