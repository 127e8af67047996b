#!/usr/bin/env bash
# The recorder's sustained rate at 1280 x 1024 x 3 into a folder's file system, beside dd
# writing as many bytes in 1 MiB blocks to the same file system: the two take turns, three
# times, and the medians are compared, so that a machine whose load changes affects both.
# Then a camera at nine tenths of the recorder's median rate, which must lose nothing, and
# the largest frame rate at 160 x 120 x 3 that loses nothing.
# Usage: [FRAMES=N] bench/record_rate.sh BIN_DIR FOLDER...   (BIN_DIR holds brenvik_record and
# Brenvik.dll; FRAMES, 300 unless given, the frames of each run)
set -euo pipefail
bin=$1
shift
frames=${FRAMES:-300}           # 1.2 GB of 1280 x 1024 x 3, each time
frame_bytes=$((1280 * 1024 * 3))
rounds=3
summary() { sed -n 's/^recorded \([0-9]*\) frames (\([0-9]*\) lost) in \([0-9.]*\) s, \([0-9.]*\) fps, \([0-9.]*\) MB\/s.*/\1 \2 \3 \4 \5/p'; }
record() {  # FOLDER FPS FRAMES WIDTH HEIGHT: prints "recorded lost seconds fps MB/s"
  rm -rf "$1/rec"
  # One picture over and over: the simulator renders it once and delivers at copy speed.
  BRENVIK_SIM_REPEAT=1000000000 BRENVIK_SIM_FPS=$2 BRENVIK_SIM_WIDTH=$4 BRENVIK_SIM_HEIGHT=$5 \
    "$bin/brenvik_record" --frames "$3" --queue 64 "$1/rec" 2>/dev/null | summary || true
  rm -rf "$1/rec"
}
dd_rate() {  # FOLDER: MB/s of dd writing frames x frame_bytes, made durable at its end
  dd if=/dev/zero of="$1/dd.raw" bs=1M count=$((frames * frame_bytes / 1048576)) conv=fdatasync 2>&1 |
    sed -n 's/.*, \([0-9.]*\) \([GMk]\)B\/s$/\1 \2/p' | awk '{ print ($2 == "G") ? $1 * 1000 : ($2 == "k") ? $1 / 1000 : $1 }'
  rm -f "$1/dd.raw"
}
median() { sort -g | sed -n "$(((rounds + 1) / 2))p"; }
for folder in "$@"; do
  mkdir -p "$folder"
  echo "== $folder ($(df --output=fstype "$folder" | tail -1)), load $(cut -d' ' -f1-3 /proc/loadavg)"
  dd_rates=() rec_rates=()
  for round in $(seq "$rounds"); do
    dd_rates+=("$(dd_rate "$folder")")
    read -r n lost seconds fps rate <<<"$(record "$folder" 0 "$frames" 1280 1024)"
    rec_rates+=("$rate")
    echo "round $round: dd $(printf '%s' "${dd_rates[-1]}") MB/s, recorder $rate MB/s ($fps fps)"
  done
  dd_median=$(printf '%s\n' "${dd_rates[@]}" | median)
  rec_median=$(printf '%s\n' "${rec_rates[@]}" | median)
  echo "medians: dd $dd_median MB/s, recorder $rec_median MB/s:" \
    "$(awk -v r="$rec_median" -v d="$dd_median" 'BEGIN { printf "%.0f", 100 * r / d }') % of dd"
  # A camera at nine tenths of what the recorder sustained: nothing may be lost.
  slower=$(awk -v r="$rec_median" -v b="$frame_bytes" 'BEGIN { printf "%.0f", r * 0.9 * 1e6 / b }')
  losses=()
  for round in $(seq "$rounds"); do
    read -r n lost seconds fps rate <<<"$(record "$folder" "$slower" "$frames" 1280 1024)"
    losses+=("$lost")
  done
  echo "1280 x 1024 x 3 at $slower fps, $frames frames, $rounds times: lost ${losses[*]}"
  best=0
  for small in 500 1000 2000 4000 8000 16000; do
    read -r n lost seconds fps rate <<<"$(record "$folder" "$small" $((small * 3)) 160 120)"
    [ "$lost" = 0 ] && best=$small || break
  done
  echo "160 x 120 x 3: no frame lost up to $best fps (3 s at each of 500, 1000, 2000, ... fps)"
done
