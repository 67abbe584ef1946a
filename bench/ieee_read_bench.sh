#!/usr/bin/env bash
# Builds the release libraries and the IEEE-695 reader benchmark, then runs it.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/build release >/dev/null
out=build/release/bench
mkdir -p "$out"
g++ -std=c++20 -O2 -I. bench/ieee_read_bench.cpp build/release/libdebuginfo.a \
  build/release/liborx.a build/release/libsupport.a -o "$out/ieee_read_bench"
"$out/ieee_read_bench"
