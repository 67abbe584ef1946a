#!/usr/bin/env bash
# Builds the release support library and the demangler benchmark, then runs it.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/build release >/dev/null
out=build/release/bench
mkdir -p "$out"
g++ -std=c++20 -O2 -I. bench/demangle_bench.cpp build/release/libsupport.a -o "$out/demangle_bench"
"$out/demangle_bench"
