#!/usr/bin/env bash
# Decodes every TrueHD and MLP stream with ffmpeg, whole and as its smaller presentations, into
# signed 24-bit PCM for the tests that run where ffmpeg cannot be started (under Wine).
#
#   make_references.sh OUTPUT-FOLDER      (streams from $QUORVANTEL_STREAMS; nothing without it)
set -euo pipefail
out=$1
[[ -n ${QUORVANTEL_STREAMS:-} ]] || exit 0
mkdir -p "$out"
for file in "$QUORVANTEL_STREAMS"/truehd/*.thd "$QUORVANTEL_STREAMS"/mlp/*.mlp; do
  [[ -f $file ]] || continue
  name=$(basename "$(dirname "$file")")_$(basename "$file")
  ffmpeg -v error -nostdin -y -i "$file" -f s24le "$out/$name.whole.s24"
  ffmpeg -v error -nostdin -y -downmix stereo -i "$file" -f s24le "$out/$name.stereo.s24"
  ffmpeg -v error -nostdin -y -downmix '5.1(side)' -i "$file" -f s24le "$out/$name.5.1(side).s24"
done
