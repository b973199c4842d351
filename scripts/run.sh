#!/usr/bin/env bash
# Installs what is missing, builds, and starts Korvela from the program folder.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j"$(nproc)"
if [ ! -x build/dist/korvela ]; then
  echo "Korvela is not assembled yet: the desktop program arrives with the web shell."
  echo "The libraries below it are built and tested; run scripts/test.sh to see them work."
  exit 0
fi
# Without a desktop session the program shows on a virtual display.
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  exec xvfb-run -a -s "-screen 0 1920x1080x24" build/dist/korvela "$@"
fi
exec build/dist/korvela "$@"
