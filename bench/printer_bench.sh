#!/usr/bin/env bash
# Builds the release libraries and the instruction printer benchmark, then runs it.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/build release >/dev/null
out=build/release/bench
mkdir -p "$out"
g++ -std=c++20 -O2 -I. bench/printer_bench.cpp build/release/libinstructions.a \
  build/release/liborx.a build/release/libsupport.a -o "$out/printer_bench"
"$out/printer_bench"
