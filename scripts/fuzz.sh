#!/usr/bin/env bash
# Builds the libFuzzer targets and runs them for twice FUZZ_SECONDS (default 30) in all,
# on two processors side by side, so FUZZ_SECONDS pass: the library reader for
# FUZZ_SECONDS; beside it the recording's index and JSON for two thirds of it, then the
# metadata line for a third. Each first replays every input of its saved corpus
# in fuzz/corpus once, then grows new inputs from that corpus (and the library reader
# from the libraries the builds made). Any crash, leak or timeout fails the script.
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

fuzz() {  # TARGET SECONDS [SEEDS...]
  local target=$1 seconds=$2
  shift 2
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
fuzz binfile_fuzz "$seconds" "$seeds" &
reader=$!
trap 'kill "$reader" 2>/dev/null || true' EXIT  # a failure beside it ends it too
fuzz recording_index_fuzz $((seconds * 2 / 3))
fuzz frame_line_fuzz $((seconds / 3))
wait "$reader"
