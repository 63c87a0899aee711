#!/usr/bin/env bash
# Makes the Blu-ray LPCM streams of the graph test with ffmpeg, natively, before the Windows tests
# run: a tone of its own in each channel of every layout that ffmpeg's pcm_bluray encoder takes, at
# 16 and 24 bits, in an m2ts file, and ffmpeg's decode of the same file as raw little-endian
# samples. cases.txt lists them, a line each: the file's name, the channel mask and the width.
# In 7.1 at 24 bits the encoder (of ffmpeg 5.1) keeps the low 24 bits of each 32-bit sample, so that
# file does not hold the tones; its decoder and ours read it alike all the same.
#
#   make_bd_lpcm_streams.sh FOLDER
set -euo pipefail

folder=$1
mkdir -p "$folder"
rm -f "$folder/cases.txt.new"

# stream LAYOUT MASK BITS: 0.3 s of the layout's tones, channel c at 300 + 170 c Hz.
stream() {
  local layout=$1 mask=$2 bits=$3 channels tones="" c format
  channels=$(ffmpeg -hide_banner -layouts | awk -v name="$layout" '$1 == name { print $2 }' |
    tr '+' ' ' | wc -w)
  ((channels > 0)) || { echo "ffmpeg knows no layout $layout" >&2; exit 1; }
  for ((c = 0; c < channels; c++)); do
    tones+="${tones:+|}0.$((1 + c))*sin(2*PI*$((300 + 170 * c))*t)"
  done
  local name
  name="bd_$(tr -d '()' <<<"$layout")_$bits.m2ts"
  format=$([[ $bits == 16 ]] && echo s16 || echo s32)
  ffmpeg -v error -y -f lavfi -i "aevalsrc=$tones:s=48000:d=0.3:c=$layout" -c:a pcm_bluray \
    -sample_fmt "$format" -f mpegts -mpegts_m2ts_mode 1 "$folder/$name"
  ffmpeg -v error -y -i "$folder/$name" -f "s${bits}le" "$folder/$name.pcm"
  echo "$name $mask $bits" >>"$folder/cases.txt.new"
}

for bits in 16 24; do
  stream mono 0x4 "$bits"
  stream stereo 0x3 "$bits"
  stream 3.0 0x7 "$bits"
  stream "3.0(back)" 0x103 "$bits"
  stream 4.0 0x107 "$bits"
  stream "quad(side)" 0x603 "$bits"
  stream "5.0(side)" 0x607 "$bits"
  stream "5.1(side)" 0x60F "$bits"
  stream 7.0 0x637 "$bits"
  stream 7.1 0x63F "$bits"
done
mv "$folder/cases.txt.new" "$folder/cases.txt"
