#!/bin/sh
# Builds the key decoder's fuzz target with clang's libFuzzer and runs it.
#   tests/fuzz/run.sh [seconds]   (default 60)
set -eu
seconds=${1:-60}
root=$(cd "$(dirname "$0")/../.." && pwd)
out=${FUZZ_OUT:-${TMPDIR:-/tmp}/lumo-keys-fuzz}
mkdir -p "$out/corpus"
clang++ -std=c++20 -O1 -g -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined \
    -I"$root" "$root/tests/fuzz/keys_fuzz.cpp" "$root/pc/codec/keys.cpp" "$root/pc/cp437.cpp" \
    -o "$out/keys_fuzz"
# A stalled input fails after a second: nothing should take that long.
"$out/keys_fuzz" -max_total_time="$seconds" -timeout=1 -max_len=4096 -artifact_prefix="$out/" \
    -dict="$root/tests/fuzz/keys.dict" -print_final_stats=1 "$out/corpus"
