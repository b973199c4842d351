#!/usr/bin/env bash
# Fails when a C++ file of the project is not laid out as .clang-format says; names the files.
# To lay them out: git ls-files '*.cpp' '*.h' | xargs clang-format -i
set -euo pipefail
cd "$(dirname "$0")/.."
sources() {
  if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
    git ls-files -z '*.cpp' '*.h'
  else
    # An unpacked source tree without git: the same folders git tracks.
    find app bench fuzz src tests tools \( -name '*.cpp' -o -name '*.h' \) -print0
  fi
}
sources | xargs -0 clang-format --dry-run -Werror
