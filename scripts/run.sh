#!/usr/bin/env bash
# Installs what is missing, builds, and starts Korvela from the program folder.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
# Only the program, the local song service and its demo songs: the tests and
# benchmarks are built by scripts/test.sh.
echo "Building Korvela (the first time takes some minutes)..."
cmake --build build -j"$(nproc)" --target korvela_program korvela-refservice korvela_demo_root

# Without a linkbook.conf of its own the program talks to the song service at
# 127.0.0.1:8610; when nothing answers there, the local reference service stands
# in for it while the program runs, with the demo's songs that the build made.
if [ ! -f build/dist/linkbook.conf ] && ! (exec 3<>/dev/tcp/127.0.0.1/8610) 2>/dev/null; then
  exec 4> >(exec build/tools/refservice/korvela-refservice --root build/demo-service --port 8610 >/dev/null)
  echo "Song service: the local reference service on 127.0.0.1:8610"
fi

# Without a desktop session the program shows on a virtual display.
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  xvfb-run -a -s "-screen 0 1920x1080x24" build/dist/korvela "$@"
else
  build/dist/korvela "$@"
fi
