#!/usr/bin/env bash
# Builds the fuzzers with clang (AddressSanitizer and UndefinedBehaviorSanitizer
# on) in their own build folder and runs each on its corpus.
#   scripts/fuzz.sh smoke DIR   every fuzzer for a few seconds (the test suite's run)
#   scripts/fuzz.sh long DIR    every fuzzer for FUZZ_SECONDS (default 300) seconds
# Inputs a run finds go to DIR/corpus/NAME; a crash is kept in DIR/crashes
# and fails the run. Seeds are in fuzz/corpus/NAME.
set -eu
mode=${1:-smoke}
dir=${2:-build-fuzz}
src=$(cd "$(dirname "$0")/.." && pwd)
case $mode in
  smoke) seconds=${FUZZ_SECONDS:-5} ;;
  long) seconds=${FUZZ_SECONDS:-300} ;;
  *) echo "usage: $0 smoke|long DIR" >&2; exit 2 ;;
esac
for tool in clang clang++; do
  command -v $tool >/dev/null || { echo "$tool is needed for the fuzzers (scripts/setup.sh installs it)" >&2; exit 1; }
done
mkdir -p "$dir"
dir=$(cd "$dir" && pwd)
names=()
for f in "$src"/fuzz/*_fuzz.cpp; do names+=("$(basename "$f" .cpp)"); done
cmake -S "$src" -B "$dir" -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKESTROVA_SANITIZE=ON -DKESTROVA_FUZZ=ON >/dev/null
cmake --build "$dir" -j "${FUZZ_JOBS:-4}" --target "${names[@]}" >"$dir/build.log" 2>&1 ||
  { tail -40 "$dir/build.log" >&2; exit 1; }
mkdir -p "$dir/crashes"
failed=0
for name in "${names[@]}"; do
  mkdir -p "$dir/corpus/$name"
  seeds="$src/fuzz/corpus/$name"
  [ -d "$seeds" ] || seeds=
  # Memory: no input may take more than a few hundred MB.
  if ASAN_OPTIONS=detect_leaks=0 "$dir/$name" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
    -malloc_limit_mb=400 -print_final_stats=0 -artifact_prefix="$dir/crashes/$name-" \
    "$dir/corpus/$name" $seeds >"$dir/$name.log" 2>&1; then
    echo "$name: $(grep -o 'DONE.*' "$dir/$name.log" | tail -1)"
  else
    failed=1
    echo "$name: FAILED" >&2
    grep -A30 -E 'ERROR|runtime error|property broken|Test unit written' "$dir/$name.log" | head -60 >&2
  fi
done
exit $failed
