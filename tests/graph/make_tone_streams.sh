#!/usr/bin/env bash
# Makes the AC-3 streams of the output-settings graph test with ffmpeg, natively, before the
# Windows tests run: a tone per speaker in each source layout, a stereo tone matrix-encoded to
# each direction, and the same noise in one speaker of each left and right twin.
#
#   make_tone_streams.sh FOLDER
set -euo pipefail

folder=$1
mkdir -p "$folder"

# Frequencies by speaker, apart enough for half a second to tell them apart; the LFE's is low.
declare -A frequency=([FL]=400 [FR]=600 [FC]=800 [LFE]=50 [BL]=1000 [BR]=1200 [BC]=1400
  [SL]=1000 [SR]=1200)

# tones NAME LAYOUT SPEAKER...: one second of a tone in each speaker.
tones() {
  local name=$1 layout=$2 inputs=() labels="" map="" n=0
  shift 2
  for speaker in "$@"; do
    inputs+=(-f lavfi -i "sine=frequency=${frequency[$speaker]}:sample_rate=48000:duration=1")
    labels+="[$n:a]"
    map+="${map:+|}$n.0-$speaker"
    n=$((n + 1))
  done
  ffmpeg -v error -y "${inputs[@]}" -filter_complex \
    "${labels}join=inputs=$n:channel_layout=$layout:map=$map" -c:a ac3 -b:a 448k \
    -f ac3 "$folder/tones_$name.ac3"
}

tones 1_0 mono FC
tones 2_0 stereo FL FR
tones 2_1 "3.0(back)" FL FR BC
tones 3_1 4.0 FL FR FC BC
tones 3_2 "5.0(side)" FL FR FC SL SR
tones 5_1 "5.1(side)" FL FR FC LFE SL SR

# matrix NAME LEFT RIGHT: three seconds of a 700 Hz tone at those gains in the two channels.
matrix() {
  ffmpeg -v error -y -f lavfi -i "aevalsrc=$2*sin(2*PI*700*t)|$3*sin(2*PI*700*t):s=48000:d=3" \
    -c:a ac3 -b:a 384k -f ac3 "$folder/matrix_$1.ac3"
}

matrix centre 0.3 0.3
matrix surround 0.3 -0.3
matrix left 0.3 0
matrix right 0 0.3

# twin LAYOUT SPEAKER: two seconds of pink noise, the same in every stream, in one speaker.
twin() {
  ffmpeg -v error -y -f lavfi -i "anoisesrc=d=2:c=pink:seed=7:a=0.125:r=48000" \
    -af "pan=$1|$2=c0" -c:a ac3 -b:a 448k -f ac3 "$folder/twin_${1%%(*}_$2.ac3"
}

twin stereo FL
twin stereo FR
for speaker in FL FR SL SR; do twin "5.1(side)" "$speaker"; done
