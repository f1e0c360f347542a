#!/bin/sh
# Builds one of the fuzz targets with clang's libFuzzer and runs it.
#   tests/fuzz/run.sh keys|render [seconds]   (default 60)
# keys: the key decoder; render: the screen renderer against libvterm.
set -eu
target=${1:?"usage: $0 keys|render [seconds]"}
seconds=${2:-60}
root=$(cd "$(dirname "$0")/../.." && pwd)
out=${FUZZ_OUT:-${TMPDIR:-/tmp}/lumo-fuzz}/$target
case $target in
keys)
    sources="pc/codec/keys.cpp pc/cp437.cpp"
    libs=
    # A stalled input fails after a second: nothing should take that long.
    options="-timeout=1 -max_len=4096 -dict=$root/tests/fuzz/keys.dict" ;;
render)
    sources="pc/codec/render.cpp pc/codec/colours.cpp pc/codec/colour_choice.cpp pc/codec/palette16.cpp pc/codec/glyphs.cpp pc/cp437.cpp"
    libs=$(pkg-config --cflags --libs vterm)
    # An input is at most 64 frames, each checked cell by cell; long inputs
    # from the start, as a fault may need a resize and a fade before it.
    options="-timeout=10 -max_len=2048 -len_control=0" ;;
*)
    echo "$0: no fuzz target '$target'" >&2
    exit 2 ;;
esac
mkdir -p "$out/corpus"
set --
for s in $sources; do set -- "$@" "$root/$s"; done
clang++ -std=c++20 -O1 -g -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined \
    -I"$root" "$root/tests/fuzz/${target}_fuzz.cpp" "$@" $libs -o "$out/${target}_fuzz"
# shellcheck disable=SC2086
"$out/${target}_fuzz" -max_total_time="$seconds" $options -artifact_prefix="$out/" \
    -print_final_stats=1 "$out/corpus"
