#!/usr/bin/env bash
# Builds the fuzz preset and runs every target in turn for the given seconds (default 30) on a
# copy of its seed corpus. New inputs and any crash land under build/fuzz-runs/, never in the
# committed corpus. Fails when any target finds a crash, a leak or a time-out.
set -euo pipefail

seconds=${1:-30}
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

cmake --preset fuzz >/dev/null
cmake --build --preset fuzz

bin=build/fuzz/fuzz
runs=build/fuzz-runs
failed=()
for corpus in fuzz/corpus/*/; do
  target=$(basename "$corpus")
  [[ -x "$bin/$target" ]] || { echo "no binary for $target" >&2; failed+=("$target"); continue; }
  work="$runs/$target"
  rm -rf "$work"
  mkdir -p "$work/corpus" "$work/artifacts"
  cp "$corpus"/* "$work/corpus/"
  echo "== $target: $seconds s"
  if "$bin/$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
    -artifact_prefix="$work/artifacts/" "$work/corpus" >"$work/log" 2>&1; then
    grep -E '^stat::number_of_executed_units|^Done' "$work/log" || true
  else
    echo "$target FOUND A PROBLEM; see $work/log and $work/artifacts/" >&2
    grep -E 'ERROR|check failed|SUMMARY' "$work/log" | head -5 >&2 || true
    failed+=("$target")
  fi
done

if ((${#failed[@]} > 0)); then
  echo "failed: ${failed[*]}" >&2
  exit 1
fi
echo "all fuzz targets ran clean"
