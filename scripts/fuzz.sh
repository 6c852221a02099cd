#!/usr/bin/env bash
# fuzz.sh [SECONDS [DIR]]: builds every libFuzzer target with clang (the target velmora_fuzz: the
# fuzz targets, their seed corpora and the libraries they need, not the whole tree) into DIR
# (default build/fuzz) and runs each for SECONDS (default 20) over its seed corpus, all at once.
# Fails when a target finds a crash, a leak, a timeout or runs out of memory; its log and the
# input that did it are kept in DIR/fuzz-runs/NAME. New inputs a run finds stay in
# DIR/fuzz-runs/NAME/corpus (never in the source tree) and seed the next run. Every seed folder a
# target lists must exist (the build writes them); a missing one fails the run before any target
# starts.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
seconds="${1:-20}"
dir="${2:-$here/build/fuzz}"
cmake -S "$here" -B "$dir" -DCMAKE_BUILD_TYPE=Debug -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DVELMORA_FUZZ=ON -DVELMORA_BUILD_TESTS=OFF -DVELMORA_BUILD_BENCHMARKS=OFF >/dev/null
cmake --build "$dir" --target velmora_fuzz --parallel "$(nproc)"

runs="$dir/fuzz-runs"
missing=0
while IFS=$'\t' read -r name program corpus options; do
  [ -n "$name" ] || continue
  IFS=';' read -r -a seeds <<<"$corpus"
  for s in "${seeds[@]}"; do
    if [ ! -d "$s" ]; then
      echo "fuzz: $name: its seed folder $s is missing" >&2
      missing=1
    fi
  done
done <"$dir/fuzz-targets.txt"
[ "$missing" = 0 ] || exit 1

pids=() names=()
while IFS=$'\t' read -r name program corpus options; do
  [ -n "$name" ] || continue
  work="$runs/$name"
  rm -rf "$work/crashes"
  mkdir -p "$work/corpus" "$work/crashes"
  IFS=';' read -r -a seeds <<<"$corpus"
  IFS=';' read -r -a flags <<<"$options"
  # -timeout: one input may take at most 60 s; -rss_limit_mb: the default 2 GB unless the target asks.
  "$program" -max_total_time="$seconds" -timeout=60 -rss_limit_mb=2048 -print_final_stats=1 \
    -artifact_prefix="$work/crashes/" "${flags[@]}" "$work/corpus" "${seeds[@]}" >"$work/log" 2>&1 &
  pids+=("$!") names+=("$name")
done <"$dir/fuzz-targets.txt"

failed=0
for i in "${!pids[@]}"; do
  name="${names[$i]}"
  if wait "${pids[$i]}"; then
    echo "fuzz: $name passed ($(grep -m1 -o 'stat::number_of_executed_units: [0-9]*' "$runs/$name/log" | grep -o '[0-9]*$') runs)"
  else
    failed=1
    echo "fuzz: $name FAILED; log: $runs/$name/log, input: $(ls "$runs/$name/crashes" | head -1)"
    grep -m1 -A30 -E '^==[0-9]+==ERROR|deadly signal|runtime error|^[a-z].*: .*(fault|error)' "$runs/$name/log" || tail -30 "$runs/$name/log"
  fi
done
exit "$failed"
