#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs one of them.
#   scripts/fuzz.sh <target> [seconds]     e.g. scripts/fuzz.sh fuzz_queue_json 300
set -euo pipefail
cd "$(dirname "$0")/.."
target=${1:?name of a fuzz target (see fuzz/CMakeLists.txt)}
seconds=${2:-120}
bash scripts/install-deps.sh
command -v clang++ >/dev/null || { apt-get install -y -qq clang libclang-rt-dev >/dev/null; }
cmake -S . -B build-fuzz -G Ninja -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKORVELA_FUZZ=ON -DKORVELA_TESTS=OFF -DKORVELA_BENCH=OFF >/dev/null
cmake --build build-fuzz --target "$target"
mkdir -p build-fuzz/corpus/"$target"
seeds=()
[ -d fuzz/seeds/"$target" ] && seeds=(fuzz/seeds/"$target")
exec build-fuzz/fuzz/"$target" -max_total_time="$seconds" -print_final_stats=1 build-fuzz/corpus/"$target" "${seeds[@]}"
