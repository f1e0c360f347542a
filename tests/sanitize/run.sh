#!/bin/sh
# The unit, codec and terminal tests built with AddressSanitizer and UBSan in a
# tree of their own, and run: a bad read or write, a leak or undefined
# behaviour stops the test that did it.
#   tests/sanitize/run.sh BUILD_DIR [JOBS]   (JOBS: build jobs, default 3)
set -eu
root=$(cd "$(dirname "$0")/../.." && pwd)
out=${1:?"usage: $0 BUILD_DIR [JOBS]"}
jobs=${2:-3}
# Few jobs: it builds while the other tests run.
cmake -S "$root" -B "$out" -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="-g1 -O1" -DLUMO_SANITIZE=ON >"$out.log" 2>&1 ||
    { cat "$out.log" >&2; exit 1; }
cmake --build "$out" -j"$jobs" --target unit_tests codec_tests terminal_tests >>"$out.log" 2>&1 ||
    { tail -n 50 "$out.log" >&2; exit 1; }
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=0:strict_string_checks=1:detect_stack_use_after_return=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
cd "$out"
ctest -R '^(unit|codec|terminal)\.' --output-on-failure -j"$jobs" --no-tests=error
