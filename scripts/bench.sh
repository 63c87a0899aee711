#!/usr/bin/env bash
# The benchmark: each case once through our code and once through its peer in the same run, one
# row a case with both times and their ratio (ours / peer; below 1 is faster), and the most the
# ratio may be where there is a limit. The inputs are made here with ffmpeg's encoders, two minutes
# each; the real streams join them when QUORVANTEL_STREAMS names them. Not part of CI's verdict:
# a busy machine moves the figures.
#
#   scripts/bench.sh [--graph]
#
# --graph  also times the whole module in Wine's graph against bare libavcodec, both built for
#          Windows and run under one Wine server, on each format the module decodes beside it
source "$(dirname "$0")/common.sh"

graph=false
[[ ${1:-} != --graph ]] || graph=true

build native
BENCH=$ROOT/build/native/tests/bench
INPUTS=$ROOT/build/native/bench-inputs
mkdir -p "$INPUTS"

# make_input NAME CHANNELS SECONDS ENCODER-ARGUMENTS...: a tone and noise, encoded once.
make_input() {
  local name=$1 channels=$2 seconds=$3 layout=stereo
  shift 3
  [[ $channels == 6 ]] && layout=5.1
  [[ -s $INPUTS/$name ]] && return
  quietly "making $name" ffmpeg -v error -y -f lavfi -i "sine=frequency=440:sample_rate=48000:d=$seconds" \
    -f lavfi -i "anoisesrc=r=48000:d=$seconds:a=0.1" \
    -filter_complex "[0][1]amerge=inputs=2,pan=$layout|c0=c0|c1=c1$([[ $channels == 6 ]] &&
      echo '|c2=c0|c3=c1|c4=c0|c5=c1')[a]" -map "[a]" "$@" "$INPUTS/$name"
}
make_input long_stereo.mp2 2 120 -c:a mp2 -b:a 256k
make_input long_stereo.thd 2 120 -c:a truehd -strict -2
make_input long_stereo.mlp 2 120 -c:a mlp -strict -2

printf '%-64s %10s %10s %7s %6s\n' case "ours s" "peer s" ratio limit
# row CASE OURS PEER LIMIT
row() { awk -v c="$1" -v o="$2" -v p="$3" -v l="$4" \
  'BEGIN { printf "%-64s %10.4f %10.4f %7.3f %6s\n", c, o, p, o / p, l }'; }

# The lossless decoder against libavcodec's truehd and mlp.
# Repeats that make about 40 MB of input, so that a short stream is timed as well as a long one.
repeats() { echo $(((40000000 / $(stat -c %s "$1")) + 1)); }

lossless() {
  local file=$1 out
  out=$("$BENCH/thd_bench" "$file" "$(repeats "$file")")
  row "lossless $(basename "$file") vs libavcodec" \
    "$(awk '/^ours +[0-9]/{print $2}' <<<"$out")" \
    "$(awk '/^libavcodec +[0-9]/{print $2}' <<<"$out")" 1
}
# Layer II against the faster of libavcodec's mp2 and mp2float.
layer2() {
  local file=$1 out
  out=$("$BENCH/mpeg_bench" "$file" "$(repeats "$file")")
  row "Layer II $(basename "$file") vs libavcodec" "$(awk '/^ours +[0-9]/{print $2}' <<<"$out")" \
    "$(awk '/^mp2(float)? /{ if (!m || $2 < m) m = $2 } END { print m }' <<<"$out")" 1
}

lossless "$INPUTS/long_stereo.thd"
lossless "$INPUTS/long_stereo.mlp"
layer2 "$INPUTS/long_stereo.mp2"
if [[ -n ${QUORVANTEL_STREAMS:-} ]]; then
  for file in "$QUORVANTEL_STREAMS"/truehd/*.thd "$QUORVANTEL_STREAMS"/mlp/*.mlp; do
    lossless "$file"
  done
  for file in "$QUORVANTEL_STREAMS"/mpa/iso_l2_fl*.mp2; do layer2 "$file"; done
  # AC-3, E-AC-3 and DTS through our decoders against bare libavcodec.
  "$BENCH/ac3dts_bench" 20 | awk 'NR > 1 { printf "%s %s %s\n", $1, $2, $3 }' |
    while read -r file ours peer; do row "$file vs libavcodec" "$ours" "$peer" 1.25; done
fi

# The remix stage against libswresample.
if [[ -x $BENCH/mixer_bench ]]; then
  # It answers 1 when a ratio is above its limit; the row says so too.
  { "$BENCH/mixer_bench" || true; } | awk -F'  +' '/ remix /{ print }' |
    sed -E 's/^(.*[^ ]) +remix +([0-9.]+) ms +libswresample +([0-9.]+) ms.*/\1|\2|\3/' |
    while IFS='|' read -r name ours peer; do
      row "remix $name vs libswresample" "$(awk -v t="$ours" 'BEGIN{print t/1000}')" \
        "$(awk -v t="$peer" 'BEGIN{print t/1000}')" 1.5
    done
fi

# DVD LPCM against libavcodec's pcm_dvd, which widens to 32 bits where we write 24.
"$BENCH/lpcm_bench" 120 | sed -nE 's/.*ours ([0-9.]+) ms.*libavcodec ([0-9.]+) ms.*/\1 \2/p' |
  while read -r ours peer; do
    row "DVD LPCM 24-bit stereo vs libavcodec" "$(awk -v t="$ours" 'BEGIN{print t/1000}')" \
      "$(awk -v t="$peer" 'BEGIN{print t/1000}')" -
  done

# The surround stages have no peer: their speed as a multiple of real time.
printf '\n%-56s %14s\n' "surround stage, 120 s of 48 kHz" "x real time"
"$BENCH/surround_bench" 120 | sed -nE 's/^(.*[^ ]) +[0-9.e+]+ samples\/s +([0-9.]+) x real time$/\1|\2/p' |
  while IFS='|' read -r name speed; do printf '%-56s %14s\n' "$name" "$speed"; done

# The whole module in Wine's graph against bare libavcodec, as a user would compare them: the
# decode command's graph (its push source handing the filter 64 KiB chunks, the filter, a sink that
# only counts what arrives, --bench) against libavcodec's own parser and decoder over the whole
# input in memory with a plain interleaving to the same PCM (libav_bench). Both are built for
# Windows by the same toolchain from the same FFmpeg source and run under one Wine server. The
# inputs are the real streams repeated to a minute or more, and long ones made here. Each first
# decodes once untimed, keeping its PCM: where both decode with libavcodec's decoder, or with a
# lossless one, the PCM must be the same bytes (libavcodec's mlp drops the access unit that carries
# a stream's end marker, so there only the first pass is compared); Layer II, ours against
# mp2float, must give the same length. Then four alternating timed runs of each, the best of each: on a busy machine a
# single-threaded run takes up to half as long again when it shares its core.
if $graph; then
  "$ROOT/scripts/setup.sh" bench
  make_input graph_51_640k.ac3 6 120 -c:a ac3 -b:a 640k
  make_input graph_51_448k.ac3 6 120 -c:a ac3 -b:a 448k
  make_input graph_51_256k.ec3 6 120 -c:a eac3 -b:a 256k -f eac3
  make_input graph_51.dts 6 120 -c:a dca -strict -2 -b:a 1509k
  make_input graph_stereo.thd 2 120 -c:a truehd -strict -2
  make_input graph_stereo.mp2 2 120 -c:a mp2 -b:a 256k
  build x64 quorvantel-decode libav_bench
  start_wine "$ROOT/build/x64/wineprefix"
  alsa_null=$ROOT/build/x64/alsa-null.conf
  [[ -f $alsa_null ]] || echo 'pcm.!default { type null }' >"$alsa_null"
  export ALSA_CONFIG_PATH=$alsa_null
  BIN=$ROOT/build/x64/bin
  to_windows() { winepath -w "$1" 2>/dev/null; }
  # Wine's console ends the lines of a Windows program with a carriage return. A program that
  # fails still gives its last line, which the callers check and show.
  graph_report() { { wine "$BIN/quorvantel-decode.exe" "$@" 2>&1 || true; } | tr -d '\r' | tail -1; }
  # The decode command's "…, LENGTH s, SPEEDx real time" as seconds taken; its "N bit" as N.
  graph_seconds() {
    sed -nE 's/.*, ([0-9.]+) s, ([0-9.]+)x real time$/\1 \2/p' <<<"$1" | awk '{ print $1 / $2 }'
  }
  graph_length() { sed -nE 's/.*, ([0-9.]+) s, [0-9.]+x real time$/\1/p' <<<"$1"; }
  graph_bits() { sed -nE 's/.* -> PCM [0-9]+ ch [0-9]+ Hz ([0-9]+) bit.*/\1/p' <<<"$1"; }
  bare_report() { { wine "$BIN/libav_bench.exe" "$@" 2>&1 || true; } | tr -d '\r' | tail -1; }
  bare_seconds() { sed -nE 's/^libavcodec ([0-9.]+) s .*/\1/p' <<<"$1"; }
  lesser() { awk -v a="$1" -v b="$2" 'BEGIN { print (a == "" || b < a) ? b : a }'; }

  # repeated FILE: the stream played over and over to a minute or more, made once.
  repeated() {
    local file=$1 long length times
    long=$INPUTS/repeated_$(basename "$file")
    if [[ ! -s $long ]]; then
      length=$(graph_length "$(graph_report --bench "$(to_windows "$file")")")
      [[ -n $length ]] || fail "the graph did not play $(basename "$file")"
      times=$(awk -v l="$length" 'BEGIN { print int(60 / l) + 1 }')
      for ((i = 0; i < times; ++i)); do cat "$file"; done >"$long.part"
      mv "$long.part" "$long"
    fi
    echo "$long"
  }

  # same_pcm CHECK WAV PCM: whether the graph's WAV and libavcodec's PCM agree as CHECK asks:
  # same, the same bytes; length, as many bytes; once:BYTES, the same first BYTES and ours no
  # shorter (libavcodec's mlp drops the access unit with the end marker each time the stream
  # repeats, so only the first pass lines up).
  same_pcm() {
    local check=$1 wav=$2 pcm=$3 bytes header
    bytes=$(stat -c %s "$pcm")
    header=$(($(stat -c %s "$wav") - bytes))
    case $check in
      same) ((header >= 44 && header <= 80)) && cmp -s <(tail -c "$bytes" "$wav") "$pcm" ;;
      length) ((header >= 44 && header <= 80)) ;;
      once:*) ((header >= 44)) && cmp -s -n "${check#once:}" <(tail -c +69 "$wav") "$pcm" ;;
    esac
  }

  # graph_row NAME FILE CODEC CHECK LIMIT
  graph_row() {
    local name=$1 file=$2 codec=$3 check=$4 limit=$5 input wav=$INPUTS/graph.wav
    local pcm=$INPUTS/bare.pcm report bits ours='' peer='' seconds
    input=$(to_windows "$file")
    rm -f "$wav" "$pcm"
    report=$(graph_report "$input" "$(to_windows "$wav")")
    bits=$(graph_bits "$report")
    [[ -s $wav && -n $bits ]] || fail "the graph did not play $(basename "$file"): $report"
    report=$(bare_report "$codec" "$bits" "$input" "$(to_windows "$pcm")")
    [[ -s $pcm ]] || fail "libavcodec did not decode $(basename "$file"): $report"
    same_pcm "$check" "$wav" "$pcm" ||
      fail "the graph and libavcodec give different PCM for $(basename "$file")"
    rm -f "$wav" "$pcm"
    for _ in 1 2 3 4; do
      report=$(graph_report --bench "$input")
      seconds=$(graph_seconds "$report")
      [[ -n $seconds ]] || fail "the graph did not play: $report"
      ours=$(lesser "$ours" "$seconds")
      report=$(bare_report "$codec" "$bits" "$input")
      seconds=$(bare_seconds "$report")
      [[ -n $seconds ]] || fail "libavcodec did not decode: $report"
      peer=$(lesser "$peer" "$seconds")
    done
    row "graph, $name, vs $codec" "$ours" "$peer" "$limit"
  }

  printf '\n'
  graph_row "AC-3 5.1 640 kbit/s" "$INPUTS/graph_51_640k.ac3" ac3 same 1.10
  graph_row "AC-3 5.1 448 kbit/s" "$INPUTS/graph_51_448k.ac3" ac3 same 1.10
  graph_row "E-AC-3 5.1 256 kbit/s" "$INPUTS/graph_51_256k.ec3" eac3 same 1.10
  graph_row "DTS core 5.1 1509 kbit/s" "$INPUTS/graph_51.dts" dca same 1.10
  graph_row "TrueHD stereo" "$INPUTS/graph_stereo.thd" truehd same 0.6
  graph_row "Layer II stereo 256 kbit/s" "$INPUTS/graph_stereo.mp2" mp2float length 0.6
  if [[ -n ${QUORVANTEL_STREAMS:-} ]]; then
    # The real streams, each repeated to a minute or more.
    S=$QUORVANTEL_STREAMS
    graph_row "AC-3 5.1 448 kbit/s frame337_51" "$(repeated "$S/ac3/frame337_51.ac3")" ac3 same 1.10
    graph_row "AC-3 5.1 448 kbit/s 44.1 kHz classical_51_44k1" \
      "$(repeated "$S/ac3/classical_51_44k1.ac3")" ac3 same 1.10
    graph_row "E-AC-3 5.1 frame337_51" "$(repeated "$S/eac3/frame337_51.ec3")" eac3 same 1.10
    graph_row "DTS core 5.1 androidx_core_51" "$(repeated "$S/dts/androidx_core_51.dts")" dca same \
      1.10
    graph_row "DTS-HD MA 5.1 dcadec_xll_51_24_48_768" \
      "$(repeated "$S/dts/dcadec_xll_51_24_48_768.dts")" dca same 1.10
    graph_row "TrueHD 7.1 bed truehdd_atmos_bed" "$(repeated "$S/truehd/truehdd_atmos_bed.thd")" \
      truehd same 0.6
    graph_row "TrueHD stereo truehdd_stereo_48k" "$(repeated "$S/truehd/truehdd_stereo_48k.thd")" \
      truehd same 0.6
    # One pass of it as libavcodec decodes it: 87 access units of 40 samples of 6 channels.
    graph_row "MLP 5.1 two substreams truehdd_6ch_2substreams" \
      "$(repeated "$S/mlp/truehdd_6ch_2substreams.mlp")" mlp once:$((87 * 40 * 6 * 3)) 0.6
    graph_row "Layer II stereo 384 kbit/s iso_l2_fl14" "$(repeated "$S/mpa/iso_l2_fl14.mp2")" \
      mp2float length 0.6
  fi
fi
