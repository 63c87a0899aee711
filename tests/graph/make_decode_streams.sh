#!/usr/bin/env bash
# Makes the inputs of the decode command's test with ffmpeg, natively, before the Windows tests
# run, each with ffmpeg's own decode of it (NAME.pcm, little-endian, as wide as the filter's
# output): a DVD program stream for each audio format a DVD carries, and an AC-3 stream that turns
# from 2.0 to 5.1 part-way. And those of the AAC graph test: ADTS AAC in layouts that ffmpeg's
# encoder describes with a program configuration element in the first frame alone.
#
#   make_decode_streams.sh FOLDER
set -euo pipefail

folder=$1
mkdir -p "$folder"
cd "$folder"

# A second of a different tone in each speaker of LAYOUT.
tone() {
  local layout=$1 channels=$2 expression="" c
  for ((c = 0; c < channels; c++)); do
    expression+="${expression:+|}0.25*sin(2*PI*$((300 + 110 * c))*t)"
  done
  printf '%s' "aevalsrc=$expression:s=48000:d=1:channel_layout=$layout"
}

# decode BITS ARGUMENTS...: ffmpeg's decode as raw BITS-bit samples, to standard output.
decode() {
  local bits=$1
  shift
  ffmpeg -v error -y "$@" -f "s${bits}le" -c:a "pcm_s${bits}le" -
}

# vob NAME LAYOUT CHANNELS BITS CODEC...: the tone in a program stream of 2048-byte DVD packs.
vob() {
  local name=$1 layout=$2 channels=$3 bits=$4
  shift 4
  # The muxer's buffer warnings on DTS's rate say nothing about the stream.
  ffmpeg -v fatal -y -f lavfi -i "$(tone "$layout" "$channels")" "$@" -f vob "$name.vob"
  decode "$bits" -i "$name.vob" >"$name.pcm"
}

vob vob_ac3 5.1 6 16 -c:a ac3 -b:a 448k
vob vob_dts 5.1 6 16 -c:a dca -strict -2 -b:a 768k
vob vob_mp2 stereo 2 16 -c:a mp2 -b:a 224k
vob vob_lpcm stereo 2 24 -c:a pcm_dvd  # from samples wider than 16 bits it makes 24-bit LPCM

# As a disc lays a title out: navigation packs, video, and two audio streams, of which the first
# (DTS) plays.
ffmpeg -v fatal -y -f lavfi -i testsrc=size=720x480:rate=30000/1001:duration=1 \
  -f lavfi -i "$(tone 5.1 6)" -f lavfi -i "$(tone stereo 2)" -map 0 -map 1 -map 2 \
  -c:v mpeg2video -c:a:0 dca -strict -2 -b:a:0 768k -c:a:1 ac3 -f dvd vob_title.vob
decode 16 -i vob_title.vob -map 0:a:0 >vob_title.pcm

# Two AC-3 streams one after the other, as a broadcast switches from a programme in stereo to a
# film in 5.1. The decoder carries its state across the join (its dither noise), so the 5.1 part's
# reference is the end of ffmpeg's decode of the whole stream at 5.1.
ffmpeg -v error -y -f lavfi -i "$(tone stereo 2)" -c:a ac3 -b:a 192k -f ac3 part_2_0.ac3
ffmpeg -v error -y -f lavfi -i "$(tone 5.1 6)" -c:a ac3 -b:a 448k -f ac3 part_5_1.ac3
cat part_2_0.ac3 part_5_1.ac3 >change.ac3
decode 16 -i part_2_0.ac3 >change_1.pcm
second_bytes=$(decode 16 -i part_5_1.ac3 | wc -c)
decode 16 -i change.ac3 -af aformat=channel_layouts=5.1 | tail -c "$second_bytes" >change_2.pcm
rm part_2_0.ac3 part_5_1.ac3

# ADTS AAC in layouts outside the seven channel configurations, without noise substitution (its
# random noise would go on from another point after a seek). A layout that the decoder leaves
# unnamed comes in the order of the layout's speakers.
for layout in quad:4 hexagonal:6; do
  ffmpeg -v error -y -f lavfi -i "$(tone "${layout%:*}" "${layout#*:}")" -c:a aac -aac_pce 1 \
    -aac_pns 0 -b:a 384k -f adts "pce_${layout%:*}.aac"
  decode 16 -i "pce_${layout%:*}.aac" -af "channelmap=channel_layout=${layout%:*}" \
    >"pce_${layout%:*}.pcm"
done
