#!/usr/bin/env bash
# Builds the fuzzers and runs them for SECONDS in all (default 60), half each: the JSON
# request decoder, and the reading and deciding of Arrow text columns.
#   fuzz/run.sh 600
# Needs clang with libFuzzer (apt-get install clang libclang-rt-14-dev). Each fuzzer's
# corpus grows in fuzz/corpus/<fuzzer> (the JSON one seeded from fuzz/seeds); crashes land
# in fuzz/out.
set -euo pipefail
seconds="${1:-60}"
here="$(cd "$(dirname "$0")" && pwd)"
root="$(dirname "$here")"
out="$here/out"
mkdir -p "$out" "$here/corpus/decode_request" "$here/corpus/arrow_columns"

build() {
  local name=$1
  shift
  "${CXX:-clang++}" -std=c++20 -g -O1 -fno-omit-frame-pointer -pthread \
    -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined \
    -I"$root/src" -I"$root/tests/cpp" "$@" -o "$out/$name"
}
build decode_request_fuzzer "$here/decode_request_fuzzer.cpp" "$root"/src/common/*.cpp \
  "$root/src/emi/year_month.cpp" "$root"/src/module/json/*.cpp
mapfile -t categorizer < <(find "$root/src/categorizer" -name '*.cpp' | sort)
build arrow_columns_fuzzer "$here/arrow_columns_fuzzer.cpp" "$root"/src/columns/*.cpp \
  "${categorizer[@]}" "$root"/src/common/*.cpp

cp -n "$here"/seeds/* "$here/corpus/decode_request/" 2>/dev/null || true
cd "$out"
"$out/decode_request_fuzzer" "$here/corpus/decode_request" \
  -dict="$here/json.dict" -max_total_time="$((seconds / 2))" -max_len=4096 -timeout=10 \
  -rss_limit_mb=2048 -print_final_stats=1
"$out/arrow_columns_fuzzer" "$here/corpus/arrow_columns" \
  -max_total_time="$((seconds - seconds / 2))" -max_len=8192 -timeout=10 \
  -rss_limit_mb=2048 -print_final_stats=1
