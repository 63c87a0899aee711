#!/usr/bin/env bash
# Makes the sources of the routing graph test with ffmpeg's own encoders, natively, before the
# Windows tests run: half a second of a tone on each speaker of a layout, encoded, and ffmpeg's own
# decode of the same file as a 24-bit WAV. cases.txt lists the sources in the order of the table
# below, a line each: the file's name and the channel mask of the speakers whose tones it holds.
#
#   make_routing_sources.sh FOLDER
set -euo pipefail

folder=$1
mkdir -p "$folder"

# The frequency of each speaker's tone: 400 Hz and 200 Hz a speaker bit up from FL, so that any
# window of a multiple of 5 ms holds whole periods of each; the LFE's is low, 50 Hz. The graph
# test uses the same rule.
frequency() {
  local bit=$1
  if ((bit == 3)); then echo 50; else echo $((400 + 200 * bit)); fi
}

# ffmpeg's speaker names by bit of the wave format's channel mask.
speaker_names=(FL FR FC LFE BL BR FLC FRC BC SL SR)

bit_of() {
  local i
  for i in "${!speaker_names[@]}"; do
    [[ ${speaker_names[$i]} == "$1" ]] && echo "$i" && return
  done
  echo "unknown speaker $1" >&2
  exit 1
}

ffmpeg_layouts=$(ffmpeg -hide_banner -layouts)

# The speakers of one of ffmpeg's layout names as it lists them, or of speakers joined by +.
speakers_of() {
  if [[ $1 == *+* ]]; then
    tr '+' ' ' <<<"$1"
  else
    awk -v name="$1" '$1 == name { print $2 }' <<<"$ffmpeg_layouts" | tr '+' ' '
  fi
}

# make_source NAME LAYOUT ENCODER...: the tones of the speakers of LAYOUT encoded into NAME (its
# extension chooses the container), and ffmpeg's decode of it as NAME.wav.
make_source() {
  local name=$1 layout=$2 inputs=() labels="" map="" n=0 mask=0 speakers bit
  shift 2
  speakers=$(speakers_of "$layout")
  [[ -n $speakers ]] || { echo "ffmpeg knows no layout $layout" >&2; exit 1; }
  for speaker in $speakers; do
    bit=$(bit_of "$speaker")
    mask=$((mask | 1 << bit))
    inputs+=(-f lavfi -i "sine=frequency=$(frequency "$bit"):sample_rate=48000:duration=0.5")
    labels+="[$n:a]"
    map+="${map:+|}$n.0-$speaker"
    n=$((n + 1))
  done
  ffmpeg -v error -y "${inputs[@]}" -filter_complex \
    "${labels}join=inputs=$n:channel_layout=$layout:map=$map" "$@" "$folder/$name"
  # A layout that the decoder leaves unnamed comes in the order of the layout's speakers.
  ffmpeg -v error -y -i "$folder/$name" -af "channelmap=channel_layout=$layout" -c:a pcm_s24le \
    "$folder/$name.wav"
  printf '%s 0x%x\n' "$name" "$mask" >>"$folder/cases.txt.new"
}

# file_name PREFIX LAYOUT EXTENSION: a name for a layout's source, without brackets or plus signs.
file_name() {
  local layout=${2//+/-}
  echo "$1_$(tr -d '()' <<<"$layout").$3"
}

rm -f "$folder/cases.txt.new"

# Every layout of the AC-3 encoder.
for layout in mono stereo "3.0(back)" 3.0 "quad(side)" quad 4.0 "5.0(side)" 5.0 FC+LFE 2.1 \
  FL+FR+LFE+BC 3.1 4.1 "5.1(side)" 5.1; do
  make_source "$(file_name ac3 "$layout" ac3)" "$layout" -c:a ac3 -b:a 448k -f ac3
done
for layout in mono stereo 3.1 "5.1(side)"; do
  make_source "$(file_name eac3 "$layout" ec3)" "$layout" -c:a eac3 -b:a 448k -f eac3
done
# Every layout of the DTS encoder.
for layout in mono stereo "quad(side)" "5.0(side)" "5.1(side)"; do
  make_source "$(file_name dts "$layout" dts)" "$layout" -strict -2 -c:a dca -f dts
done
# ADTS AAC in layouts outside the seven channel configurations, which the encoder writes with a
# program configuration element.
for layout in "3.0(back)" quad hexagonal 7.0 octagonal; do
  make_source "$(file_name aac_pce "$layout" aac)" "$layout" -c:a aac -aac_pce 1 -b:a 384k -f adts
done
# Each of the seven channel configurations of ADTS AAC.
for layout in mono stereo 3.0 4.0 5.0 5.1 7.1; do
  make_source "$(file_name aac "$layout" aac)" "$layout" -c:a aac -b:a 384k -f adts
done
# Every layout of the Blu-ray LPCM encoder, in 16 and 24 bits, in an m2ts file; but 7.1 in 24
# bits, where the encoder (of ffmpeg 5.1) keeps the low 24 bits of each 32-bit sample rather than
# the top 24 that it keeps in every other layout, so that the file does not hold the tones given.
# Its decoder reads 7.1 frames written as the format lays them out as ours does; the stream tests
# hold the encoder to such frames in every other layout.
for bits in 16 24; do
  format=s16
  ((bits == 16)) || format=s32 # of which the encoder keeps the top 24 bits
  for layout in mono stereo 3.0 "3.0(back)" 4.0 "quad(side)" "5.0(side)" "5.1(side)" 7.0 7.1; do
    [[ $bits == 24 && $layout == 7.1 ]] && continue
    make_source "$(file_name "bdlpcm$bits" "$layout" m2ts)" "$layout" -c:a pcm_bluray \
      -sample_fmt "$format" -f mpegts -mpegts_m2ts_mode 1
  done
done
make_source truehd_stereo.thd stereo -strict -2 -c:a truehd -f truehd
make_source mlp_stereo.mlp stereo -strict -2 -c:a mlp -f mlp

mv "$folder/cases.txt.new" "$folder/cases.txt"
