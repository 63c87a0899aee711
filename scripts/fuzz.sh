#!/usr/bin/env bash
# Runs every libFuzzer target for SECONDS (default 600), several at once, each on its own corpus
# under build/fuzz/corpus/. The kept regression cases under tests/fuzz/cases/ and, when
# QUORVANTEL_STREAMS names the real streams, the start of each stream seed the corpora. A finding
# is written to build/fuzz/findings/TARGET/ and makes the script fail.
#
#   scripts/fuzz.sh [SECONDS]
#
# QUORVANTEL_FUZZ_JOBS     targets run at once (default 6)
# QUORVANTEL_FUZZ_TARGETS  the targets to run, by name (default all)
source "$(dirname "$0")/common.sh"

SECONDS_EACH=${1:-600}
JOBS=${QUORVANTEL_FUZZ_JOBS:-6}
export CMAKE_BUILD_PARALLEL_LEVEL=${QUORVANTEL_JOBS:-$JOBS}
BIN=$ROOT/build/fuzz
CASES=$ROOT/tests/fuzz/cases

# The chain targets read seven bytes of settings and formats, then packets of a control byte, a
# room byte and a length byte; these prefixes ask for 5.1 settings, a 48 kHz stereo 16-bit input
# and a six-channel 16-bit output, or for pass-through.
DECODE_PREFIX='\x09\x12\x0b\x01\x00\x00\x05'
PASS_PREFIX='\x09\x12\x0b\x01\x00\x01'
PACKET=1785 # the length byte 0xFF times the seven of the control byte 0xE1

# seed OUT PREFIX FILE: the first packets of a real stream, as a chain target reads them.
seed() {
  local out=$1 prefix=$2 file=$3 packet
  {
    printf "$prefix"
    for ((packet = 0; packet < 16; ++packet)); do
      printf '\xe1\x02\xff'
      dd if="$file" bs=$PACKET skip=$packet count=1 status=none
    done
  } >"$out"
}

# Which real streams seed which chain target.
declare -A STREAM_FOLDERS=([mpeg_chain_fuzz]="mpa" [ac3_chain_fuzz]="ac3 eac3" [dts_chain_fuzz]="dts"
  [aac_chain_fuzz]="aac" [truehd_chain_fuzz]="truehd mlp")

# The format targets read a few bytes of choices, then the stream itself. Each seed is the start
# of a real stream behind the choices given here, a folder at a time: for TrueHD a stereo 24-bit
# output with room for 160 frames; for the others whole packets of 255 bytes, AC-3 and DTS into
# 5.1 at 16 bits (and, with the second prefix, into S/PDIF bursts).
declare -A FORMAT_SEEDS=([truehd_fuzz]="truehd:\x09\x9f mlp:\x09\x9f"
  [mpeg_fuzz]="mpa:\x00\xff" [aac_fuzz]="aac:\x00\xff"
  [ac3dts_fuzz]="ac3:\x00\x01\xff ac3:\x02\x01\xff eac3:\x00\x01\xff dts:\x01\x01\xff dts:\x03\x01\xff")
SEED_BYTES=16384

prepare_corpus() {
  local target=$1 corpus=$BIN/corpus/$1 folder file
  mkdir -p "$corpus"
  [[ ! -d $CASES/$target ]] || cp -n "$CASES/$target"/* "$corpus"/ 2>/dev/null || true
  [[ -n ${QUORVANTEL_STREAMS:-} ]] || return 0
  local entry prefix
  for entry in ${FORMAT_SEEDS[$target]:-}; do
    folder=${entry%%:*} prefix=${entry#*:}
    for file in "$QUORVANTEL_STREAMS/$folder"/*; do
      [[ -f $file && $file != *.pcm ]] || continue
      { printf "$prefix" && head -c $SEED_BYTES "$file"; } \
        >"$corpus/seed-$(printf "$prefix" | od -An -tx1 | tr -d ' \n')-$(basename "$file")"
    done
  done
  [[ -n ${STREAM_FOLDERS[$target]:-} ]] || return 0
  for folder in ${STREAM_FOLDERS[$target]}; do
    for file in "$QUORVANTEL_STREAMS/$folder"/*; do
      [[ -f $file && $file != *.pcm ]] || continue
      seed "$corpus/seed-$(basename "$file")" "$DECODE_PREFIX" "$file"
      seed "$corpus/seed-pass-$(basename "$file")" "$PASS_PREFIX" "$file"
    done
  done
}

run_target() {
  local target=$1 program findings=$BIN/findings/$1
  program=$(find "$BIN/bin" "$BIN/tests/fuzz" -maxdepth 1 -name "$target" -type f 2>/dev/null | head -1)
  mkdir -p "$findings"
  # The AAC module is found beside the program, so each runs from its own folder.
  (cd "$(dirname "$program")" &&
    "$program" -max_total_time="$SECONDS_EACH" -max_len=32768 -rss_limit_mb=2048 -timeout=10 \
      -print_final_stats=1 -artifact_prefix="$findings/" "$BIN/corpus/$target" \
      >"$BIN/findings/$target.log" 2>&1)
}

TARGETS=()
for source in "$ROOT"/tests/fuzz/*_fuzz.cpp; do
  name=$(basename "$source" .cpp)
  if [[ $name == chain_fuzz ]]; then
    TARGETS+=(media_type_chain_fuzz pcm_chain_fuzz dvd_lpcm_chain_fuzz bd_lpcm_chain_fuzz
      mpeg_chain_fuzz ac3_chain_fuzz dts_chain_fuzz aac_chain_fuzz truehd_chain_fuzz)
  else
    TARGETS+=("$name")
  fi
done

[[ -z ${QUORVANTEL_FUZZ_TARGETS:-} ]] || read -ra TARGETS <<<"$QUORVANTEL_FUZZ_TARGETS"
build fuzz "${TARGETS[@]}"

status=0
running=()
finish_one() {
  local target=${running[0]}
  running=("${running[@]:1}")
  if wait "${pids[$target]}"; then
    say "$target: $(grep -aE '^#[0-9]+.*DONE' "$BIN/findings/$target.log" | tail -1 || true)"
  else
    say "$target: FOUND a fault, see $BIN/findings/$target.log"
    status=1
  fi
}
declare -A pids
for target in "${TARGETS[@]}"; do
  prepare_corpus "$target"
  run_target "$target" &
  pids[$target]=$!
  running+=("$target")
  ((${#running[@]} < JOBS)) || finish_one
done
while ((${#running[@]} > 0)); do finish_one; done
exit $status
