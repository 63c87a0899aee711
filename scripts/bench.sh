#!/usr/bin/env bash
# The benchmark: each case once through our code and once through its peer in the same run, one
# row a case with both times and their ratio (ours / peer; below 1 is faster), and the most the
# ratio may be where there is a limit. The inputs are made here with ffmpeg's encoders, two minutes
# each; the real streams join them when QUORVANTEL_STREAMS names them. Not part of CI's verdict:
# a busy machine moves the figures.
#
#   scripts/bench.sh [--graph]
#
# --graph  also times the whole module in Wine's graph against the same decoder chain without the
#          graph, both built for Windows and run under one Wine server, on five minutes of each of
#          TrueHD stereo and AC-3 5.1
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

printf '%-56s %10s %10s %7s %6s\n' case "ours s" "peer s" ratio limit
# row CASE OURS PEER LIMIT
row() { awk -v c="$1" -v o="$2" -v p="$3" -v l="$4" \
  'BEGIN { printf "%-56s %10.4f %10.4f %7.3f %6s\n", c, o, p, o / p, l }'; }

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

# The whole module in Wine's graph (the decode command's push source, the filter, a sink) against
# the chain the filter builds, run without COM or a graph over the same chunks in memory. Both are
# built for Windows with the DLL's flags and run under one Wine server, so that compiler, runtime
# and OS layer weigh on both alike. Each first decodes once untimed, keeping its PCM: the two must
# be the same bytes, or the row would not compare the same work. Then five alternating timed runs
# of each, the best of each: on a busy machine a single-threaded run takes up to half as long again
# when it shares its core, and either side may be unlucky in a few runs. The decode command times
# its own graph run, from building the graph to the end of the stream, with a sink that only counts
# what arrives (--bench), and the chain its decode after one untimed round.
if $graph; then
  make_input graph_stereo.thd 2 300 -c:a truehd -strict -2
  make_input graph_51.ac3 6 300 -c:a ac3 -b:a 448k
  build x64 quorvantel-decode chain_bench
  start_wine "$ROOT/build/x64/wineprefix"
  alsa_null=$ROOT/build/x64/alsa-null.conf
  [[ -f $alsa_null ]] || echo 'pcm.!default { type null }' >"$alsa_null"
  export ALSA_CONFIG_PATH=$alsa_null
  BIN=$ROOT/build/x64/bin
  to_windows() { winepath -w "$1" 2>/dev/null; }

  # graph_seconds REPORT: the decode command's "…, LENGTH s, SPEEDx real time" as seconds taken.
  # Wine's console ends the lines of a Windows program with a carriage return.
  graph_seconds() {
    tr -d '\r' <<<"$1" | sed -nE 's/.*, ([0-9.]+) s, ([0-9.]+)x real time$/\1 \2/p' |
      awk '{ print $1 / $2 }'
  }
  chain_seconds() { tr -d '\r' <<<"$1" | sed -nE 's/^chain ([0-9.]+) s .*/\1/p'; }

  graph_row() {
    local file=$1 input wav=$INPUTS/graph.wav pcm=$INPUTS/chain.pcm report pcm_bytes header
    local ours='' peer='' seconds
    input=$(to_windows "$file")
    rm -f "$wav" "$pcm"
    report=$(wine "$BIN/quorvantel-decode.exe" "$input" "$(to_windows "$wav")" 2>&1 | tail -1)
    [[ -s $wav ]] || fail "the graph did not play $(basename "$file"): $report"
    report=$(wine "$BIN/chain_bench.exe" "$input" 1 "$(to_windows "$pcm")" 2>&1 | tail -1)
    [[ -s $pcm ]] || fail "the chain did not decode $(basename "$file"): $report"
    pcm_bytes=$(stat -c %s "$pcm")
    header=$(($(stat -c %s "$wav") - pcm_bytes))
    if ((header < 44 || header > 80)) || ! cmp -s <(tail -c "$pcm_bytes" "$wav") "$pcm"; then
      fail "the graph and the chain give different PCM for $(basename "$file")"
    fi
    for _ in 1 2 3 4 5; do
      report=$(wine "$BIN/quorvantel-decode.exe" --bench "$input" 2>&1 | tail -1)
      seconds=$(graph_seconds "$report")
      [[ -n $seconds ]] || fail "the graph did not play: $report"
      ours=$(awk -v a="$ours" -v b="$seconds" 'BEGIN { print (a == "" || b < a) ? b : a }')
      report=$(wine "$BIN/chain_bench.exe" "$input" 1 2>&1 | tail -1)
      seconds=$(chain_seconds "$report")
      [[ -n $seconds ]] || fail "the chain did not decode: $report"
      peer=$(awk -v a="$peer" -v b="$seconds" 'BEGIN { print (a == "" || b < a) ? b : a }')
    done
    rm -f "$wav" "$pcm"
    row "module in a graph vs its chain alone, $(basename "$file")" "$ours" "$peer" 2
  }

  printf '\n'
  graph_row "$INPUTS/graph_stereo.thd"
  graph_row "$INPUTS/graph_51.ac3"
fi
