#!/usr/bin/env bash
# fuzz/run.sh [SECONDS] [WORKERS]: builds the libFuzzer targets with clang 14 in build-fuzz/
# and fuzzes each for SECONDS (default 60) with WORKERS processes (default 1): the BMP reader
# from fuzz/corpus/, then the segmented-image reader from fuzz/image-corpus/. Each keeps what it
# finds in build-fuzz/corpus/ or build-fuzz/image-corpus/, so the committed corpora only change
# by hand. A crash or failed check leaves its input in build-fuzz/artifacts/ and makes the
# script fail; reproduce it with
#     build-fuzz/fuzz_read_bmp build-fuzz/artifacts/crash-...   (or fuzz_read_image)
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
workers=${2:-1}
build=build-fuzz

cmake -S fuzz -B "$build" -DCMAKE_CXX_COMPILER=clang++-14 >/dev/null
cmake --build "$build" -j 6 >/dev/null
mkdir -p "$build/corpus" "$build/image-corpus" "$build/artifacts"

options=(-max_total_time="$seconds" -max_len=4096 -print_final_stats=1
         -artifact_prefix="$build/artifacts/")
if [ "$workers" -gt 1 ]; then
    options+=(-fork="$workers")
fi
"$build/fuzz_read_bmp" "${options[@]}" -dict=fuzz/bmp.dict "$build/corpus" fuzz/corpus
"$build/fuzz_read_image" "${options[@]}" -dict=fuzz/image.dict "$build/image-corpus" \
    fuzz/image-corpus
