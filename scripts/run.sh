#!/usr/bin/env bash
# Installs what is missing, builds, and starts Korvela from the program folder.
set -euo pipefail
cd "$(dirname "$0")/.."

echo "== Checking the Debian packages Korvela needs"
bash scripts/install-deps.sh

# A build folder made here gets line tables only for debugging (enough for a
# backtrace), which compiles much faster than full debugging information. A build
# folder that is there already keeps its settings (scripts/test.sh builds in it
# too); ninja runs cmake again by itself when a CMakeLists.txt changes.
if [ ! -f build/build.ninja ]; then
  echo "== Configuring the build in build/"
  cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG" -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG" >/dev/null
fi

# Only the program and the local song service: the tests and benchmarks are built
# by scripts/test.sh.
echo "== Building Korvela into build/dist/ (the first time takes a few minutes)"
cmake --build build -j"$(nproc)" --target korvela_program korvela-refservice
echo "== Making the demo songs in build/demo-service/ (once)"
cmake --build build -j"$(nproc)" --target korvela_demo_root

# Without a linkbook.conf of its own the program talks to the song service at
# 127.0.0.1:8610; when nothing answers there, the local reference service stands
# in for it while the program runs, with the demo's songs that the build made.
if [ ! -f build/dist/linkbook.conf ] && ! (exec 3<>/dev/tcp/127.0.0.1/8610) 2>/dev/null; then
  echo "== Starting the song service: the local reference service on 127.0.0.1:8610"
  exec 4> >(exec build/tools/refservice/korvela-refservice --root build/demo-service --port 8610 >/dev/null)
fi

# Without a desktop session the program shows on a virtual display.
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "== Starting Korvela on a virtual display (no DISPLAY here)"
  xvfb-run -a -s "-screen 0 1920x1080x24" build/dist/korvela "$@"
else
  echo "== Starting Korvela"
  build/dist/korvela "$@"
fi
