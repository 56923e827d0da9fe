#!/usr/bin/env bash
# Start-up of kestrova-tool (a bare --help) beside that of kestrova-sample,
# the smallest program of the project, both as whole processes: the mean
# time of each (hyperfine, or a loop of runs without it), the ratio and the
# shared libraries each loads. Fails when the tool takes more than 1.5
# times as long.
# Usage: bench/tool_startup.sh BUILD_DIR
set -eu
build=$(cd "${1:-build}" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Mean wall time of a command in ms.
mean_ms() {
  if command -v hyperfine >/dev/null; then
    hyperfine -N -w 20 -r 200 --export-json "$work/t.json" "$1" >/dev/null 2>&1
    python3 -c 'import json,sys; print("%.2f" % (1000 * json.load(open(sys.argv[1]))["results"][0]["mean"]))' "$work/t.json"
  else
    local start end
    start=$(date +%s%N)
    for _ in $(seq 200); do $1 >/dev/null 2>&1; done
    end=$(date +%s%N)
    awk -v ns=$((end - start)) 'BEGIN {printf "%.2f", ns / 200 / 1e6}'
  fi
}

libraries() { ldd "$1" 2>/dev/null | grep -c '=>' || true; }

tool_ms=$(mean_ms "$build/kestrova-tool --help")
sample_ms=$(mean_ms "$build/kestrova-sample --help")
echo "start-up: kestrova-tool --help $tool_ms ms ($(libraries "$build/kestrova-tool") shared libraries)," \
  "kestrova-sample --help $sample_ms ms ($(libraries "$build/kestrova-sample") shared libraries)"
awk -v a="$tool_ms" -v b="$sample_ms" 'BEGIN {
  printf "ratio kestrova-tool / kestrova-sample: %.2f (target at most 1.5)\n", a / b
  exit !(a <= 1.5 * b)
}'
