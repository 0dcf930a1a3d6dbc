#!/usr/bin/env bash
# Runs every fuzz target of a fuzz build for a bounded time: run-fuzz.sh BUILD_DIR SECONDS
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir=$1
seconds=$2
shopt -s nullglob
for target in "$build_dir"/bin/fuzz_*; do
  name=$(basename "$target")
  corpus="fuzz/corpus/${name#fuzz_}"
  work=$(mktemp -d)
  [[ -d $corpus ]] && cp -r "$corpus"/. "$work"/
  # A target may have a dictionary of the words its input is made of: fuzz/<name>.dict.
  options=(-max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1)
  dict="fuzz/${name#fuzz_}.dict"
  [[ -f $dict ]] && options+=(-dict="$dict")
  echo "fuzzing $name for ${seconds}s"
  "$target" "${options[@]}" "$work" 2>&1 | tail -n 12
  rm -rf "$work"
done
