#!/usr/bin/env bash
# Builds the libFuzzer targets and runs each for FUZZ_SECONDS (default 30): first every
# input of its saved corpus in fuzz/corpus once, then new inputs grown from that corpus
# and from the libraries the builds made. Any crash, leak or timeout fails the script.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${FUZZ_SECONDS:-30}
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz >/dev/null

# Seeds for the library reader: every library and program the builds here have made.
seeds=build/fuzz/seeds
rm -rf "$seeds" && mkdir -p "$seeds"
n=0
for file in build/fuzz/bin/Brenvik.dll build/*/fixtures/*/*.dll build/windows/bin/*.dll build/windows/bin/brenvik_capture.exe; do
  [ -f "$file" ] || continue
  n=$((n + 1))
  cp "$file" "$seeds/seed-$n"
done

fuzz() {
  local target=$1
  shift
  local work=build/fuzz/corpus-$target log=build/fuzz/$target.log
  mkdir -p "$work"
  # Replays the saved corpus, then fuzzes; new inputs go to the scratch corpus.
  "build/fuzz/bin/$target" -runs=0 "fuzz/corpus/$target" >"$log" 2>&1 || { cat "$log"; exit 1; }
  if ! "build/fuzz/bin/$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len=131072 \
    -print_final_stats=1 "$work" "fuzz/corpus/$target" "$@" >"$log" 2>&1; then
    cat "$log"
    exit 1
  fi
  echo "$target: $(sed -n 's/^stat::number_of_executed_units: *//p' "$log") executions in ${seconds} s, no failure"
}
fuzz binfile_fuzz "$seeds"
fuzz frame_line_fuzz
