#!/usr/bin/env bash
# Builds the libFuzzer targets (clang, separate build dir) and runs each over its seed corpus once: no fuzzing time.
set -euo pipefail
cd "$(dirname "$0")/../.."
build_dir=${VH_FUZZ_BUILD_DIR:-build-fuzz}
CC=clang CXX=clang++ cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVH_FUZZ=ON \
  -DVH_WITH_SHELL=OFF -DVH_WITH_NET=OFF -DVH_BUILD_TESTS=OFF -DVH_BUILD_BENCH=OFF >/dev/null
cmake --build "$build_dir" -j2 --target zip_reader_fuzz deflate64_fuzz
for target in zip_reader_fuzz deflate64_fuzz; do
  echo "--- $target over fuzz/corpus/$target"
  "$build_dir/fuzz/$target" -rss_limit_mb=4096 fuzz/corpus/"$target"/* 2>&1 | tail -n 2
done
