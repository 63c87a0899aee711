#!/usr/bin/env bash
# Decodes a disc audio stream to a WAV file with the filter, in Wine's filter graph.
#
#   scripts/decode.sh [INPUT [OUTPUT.wav]] [Setting=value ...]
#
# INPUT is an .ac3 .ec3 .dts .thd .mlp .mp2 .aac stream or a .vob (its first audio stream).
# Without INPUT a short tone is made and decoded into demo.wav. OUTPUT defaults to the input's
# name with .wav, in the current folder; a stream whose format changes part-way goes on in
# OUTPUT-2.wav, OUTPUT-3.wav and so on, one file for each run of one format, each of which the
# command names as it writes it. Settings go to the filter's ICodecAPI by name.
source "$(dirname "$0")/common.sh"

paths=() settings=()
for argument; do
  if [[ $argument == *=* ]]; then settings+=("$argument"); else paths+=("$argument"); fi
done
((${#paths[@]} <= 2)) || fail "usage: scripts/decode.sh [INPUT [OUTPUT.wav]] [Setting=value ...]"
input=${paths[0]:-}
output=${paths[1]:-}
if [[ -n $input ]]; then
  [[ -f $input ]] || fail "no such file: $input"
  [[ -n $output ]] || output=$(basename "${input%.*}").wav
else
  [[ -n $output ]] || output=demo.wav
fi

"$ROOT/scripts/setup.sh" x64
build x64 quorvantel-decode
start_wine "$ROOT/build/x64/wineprefix"
# The filter asks DirectSound for the speaker layout; ALSA plays into nothing and says nothing.
alsa_null=$ROOT/build/x64/alsa-null.conf
[[ -f $alsa_null ]] || echo 'pcm.!default { type null }' >"$alsa_null"
export ALSA_CONFIG_PATH=$alsa_null

# The Windows side sees the file system through drive Z:.
to_windows() { winepath -w "$(realpath -m "$1")" 2>/dev/null; }
arguments=()
if [[ -n $input ]]; then arguments+=("$(to_windows "$input")"); else arguments+=(--demo); fi
arguments+=("$(to_windows "$output")")
rm -f "$output"
wine "$ROOT/build/x64/bin/quorvantel-decode.exe" "${arguments[@]}" "${settings[@]}"
