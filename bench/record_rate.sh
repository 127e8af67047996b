#!/usr/bin/env bash
# The recorder's sustained rate at 1280 x 1024 x 3 into a folder's file system, beside dd
# writing as much in 1 MiB blocks to the same file system in the same run; the rate at
# which it loses nothing; and the largest frame rate at 160 x 120 x 3 that loses nothing.
# Usage: bench/record_rate.sh BIN_DIR FOLDER...   (BIN_DIR holds brenvik_record and Brenvik.dll)
set -euo pipefail
bin=$1
shift
frames=300  # 1.2 GB of 1280 x 1024 x 3
summary() { sed -n 's/^recorded \([0-9]*\) frames (\([0-9]*\) lost) in \([0-9.]*\) s, \([0-9.]*\) fps, \([0-9.]*\) MB\/s.*/\1 \2 \3 \4 \5/p'; }
record() {  # FOLDER FPS FRAMES WIDTH HEIGHT SECONDS: prints "recorded lost seconds fps MB/s"
  rm -rf "$1/rec"
  # One picture over and over: the simulator renders it once and delivers at copy speed.
  BRENVIK_SIM_REPEAT=1000000000 BRENVIK_SIM_FPS=$2 BRENVIK_SIM_FRAMES=$3 BRENVIK_SIM_WIDTH=$4 BRENVIK_SIM_HEIGHT=$5 \
    "$bin/brenvik_record" --seconds "$6" --queue 64 "$1/rec" 2>/dev/null | summary || true
  rm -rf "$1/rec"
}
for folder in "$@"; do
  mkdir -p "$folder"
  bytes=$((1280 * 1024 * 3 * frames))
  dd_rate=$(dd if=/dev/zero of="$folder/dd.raw" bs=1M count=$((bytes / 1048576)) conv=fdatasync 2>&1 |
    sed -n 's/.*, \([0-9.]*\) \([GM]\)B\/s$/\1 \2/p' | awk '{ print ($2 == "G") ? $1 * 1000 : $1 }')
  rm -f "$folder/dd.raw"
  echo "== $folder ($(df --output=fstype "$folder" | tail -1))"
  echo "dd, 1 MiB blocks: $dd_rate MB/s"
  result=$(record "$folder" 0 -1 1280 1024 6)
  read -r n lost seconds fps rate <<<"$result"
  echo "1280 x 1024 x 3 for 6 s, as fast as the simulator delivers: $rate MB/s ($fps fps), $lost of $((n + lost)) lost"
  # A camera at nine tenths of what the recorder sustained: nothing may be lost.
  slower=$(awk -v r="$rate" 'BEGIN { printf "%.0f", r * 0.9 * 1e6 / (1280 * 1024 * 3) }')
  result=$(record "$folder" "$slower" -1 1280 1024 6)
  read -r n lost seconds fps rate <<<"$result"
  echo "1280 x 1024 x 3 for 6 s at $slower fps: $rate MB/s, $lost lost"
  best=0
  for small in 500 1000 2000 4000 8000 16000; do
    result=$(record "$folder" $small -1 160 120 3)
    read -r n lost seconds fps rate <<<"$result"
    [ "$lost" = 0 ] && best=$small || break
  done
  echo "160 x 120 x 3: no frame lost up to $best fps (3 s at each of 500, 1000, 2000, ... fps)"
done
