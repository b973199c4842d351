#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs one of them.
#   scripts/fuzz.sh <target> [seconds]     e.g. scripts/fuzz.sh fuzz_queue_json 300
set -euo pipefail
cd "$(dirname "$0")/.."
target=${1:?name of a fuzz target (see fuzz/CMakeLists.txt)}
seconds=${2:-120}
bash scripts/install-deps.sh
# clang and its libFuzzer runtime: only this script needs them.
for p in clang libclang-rt-14-dev; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' ||
    { apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq clang libclang-rt-14-dev; break; }
done
cmake -S . -B build-fuzz -G Ninja -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKORVELA_FUZZ=ON -DKORVELA_TESTS=OFF -DKORVELA_BENCH=OFF >/dev/null
cmake --build build-fuzz --target "$target"
mkdir -p build-fuzz/corpus/"$target"
seeds=()
[ -d fuzz/seeds/"$target" ] && seeds=(fuzz/seeds/"$target")
exec build-fuzz/fuzz/"$target" -max_total_time="$seconds" -print_final_stats=1 build-fuzz/corpus/"$target" "${seeds[@]}"
