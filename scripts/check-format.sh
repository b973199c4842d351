#!/usr/bin/env bash
# Fails when a tracked C++ file is not laid out as .clang-format says; names the files.
# To lay them out: git ls-files '*.cpp' '*.h' | xargs clang-format -i
set -euo pipefail
cd "$(dirname "$0")/.."
git ls-files -z '*.cpp' '*.h' | xargs -0 clang-format --dry-run -Werror
