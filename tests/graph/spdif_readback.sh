#!/usr/bin/env bash
# Reads the bursts that the S/PDIF graph test wrote back through ffmpeg's S/PDIF demuxer, natively:
# AC-3 and DTS give back the very frames that went in (of DTS-HD, its core); E-AC-3 gives AC-3
# frames that decode to the whole of the same programme.
#
#   spdif_readback.sh BURST-FOLDER
#
# QUORVANTEL_STREAMS  the real streams; without it there is nothing to read back (exit 77, skipped)
set -uo pipefail

bursts=$1
streams=${QUORVANTEL_STREAMS:-}
if [[ -z $streams ]]; then
  echo "skipped: QUORVANTEL_STREAMS is not set"
  exit 77
fi

# The AC-3 encoder puts one block (256 samples) ahead of the programme, A/52 clause 7.2.2's delay
# of the transform; the filter sends the end of the programme after it, so the decoded length is
# the source's and the delay, in whole AC-3 frames.
readonly kEncoderDelay=256
readonly kAc3FrameSamples=1536
# Below this a channel is silence, and its difference means nothing.
readonly kSilentDb=-90
# The re-encoded programme stays this far below the source in the difference.
readonly kMinSeparationDb=12

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
passed=0 failed=0

check() {
  local what=$1
  shift
  if "$@"; then
    passed=$((passed + 1))
  else
    echo "FAILED: $what"
    failed=$((failed + 1))
  fi
}

# The frames of the bursts, in the elementary format `$2`.
unpack() { ffmpeg -v error -f spdif -i "$1" -c copy -f "$2" -y "$3"; }

same_frames() {
  local name=$1 format=$2 source=$3 filter=${4:-}
  unpack "$bursts/$name.spdif" "$format" "$scratch/out" || return 1
  ffmpeg -v error -i "$source" -c copy ${filter:+-bsf:a "$filter"} -f "$format" -y "$scratch/ref" ||
    return 1
  cmp -s "$scratch/out" "$scratch/ref"
}

# Per channel, the RMS level in dB of the input of `ffmpeg "$@"`'s filter graph named by the
# last argument.
levels() {
  ffmpeg -nostats "$@" -f null - 2>&1 | awk '/RMS level dB/ {print $NF}'
}

same_programme() {
  local name=$1 source=$2 lines
  unpack "$bursts/$name.spdif" ac3 "$scratch/out.ac3" || return 1
  [[ $(ffprobe -v error -select_streams a:0 -show_entries stream=codec_name -of csv=p=0 \
    "$scratch/out.ac3") == ac3 ]] || return 1
  ffmpeg -v error -i "$source" -f s16le -y "$scratch/ref.pcm" || return 1
  ffmpeg -v error -i "$scratch/out.ac3" -f s16le -y "$scratch/out.pcm" || return 1
  local channels source_frames frames expected
  channels=$(ffprobe -v error -select_streams a:0 -show_entries stream=channels -of csv=p=0 "$source")
  source_frames=$(($(stat -c %s "$scratch/ref.pcm") / (2 * channels)))
  frames=$(($(stat -c %s "$scratch/out.pcm") / (2 * channels)))
  expected=$(((source_frames + kEncoderDelay + kAc3FrameSamples - 1) / kAc3FrameSamples * kAc3FrameSamples))
  ((frames == expected)) || {
    echo "$name: $frames frames decoded, the source $source_frames, expected $expected"
    return 1
  }
  local signal difference
  signal=$(levels -i "$source" -af astats=measure_overall=none)
  difference=$(levels -i "$source" -i "$scratch/out.ac3" -filter_complex \
    "[1:a]atrim=start_sample=$kEncoderDelay,asetpts=N/SR/TB[late];[0:a][late]amerge=inputs=2,pan=6c|c0=c0-c6|c1=c1-c7|c2=c2-c8|c3=c3-c9|c4=c4-c10|c5=c5-c11,astats=measure_overall=none")
  lines=$(paste <(echo "$signal") <(echo "$difference"))
  awk -v silent=$kSilentDb -v separation=$kMinSeparationDb -v name="$name" '
    $1 != "-inf" && $1 > silent && !($2 == "-inf" || $1 - $2 >= separation) {
      printf "%s: channel %d at %s dB, its difference at %s dB\n", name, NR - 1, $1, $2; bad = 1
    }
    END { exit bad }' <<<"$lines"
}

for name in channel_id_51.ac3 frame337_acmod_2_1.ac3; do
  check "$name" same_frames "$name" ac3 "$streams/ac3/$name"
done
for name in androidx_core_51.dts dcadec_xll_51_24_48_768.dts; do
  check "$name" same_frames "$name" dts "$streams/dts/$name" dca_core
done
for name in androidx_51_1blk.ec3 maxframe_51_3blk.ec3 frame337_51.ec3; do
  check "$name" same_programme "$name" "$streams/eac3/$name"
done

echo "$passed passed, $failed failed"
((failed == 0))
