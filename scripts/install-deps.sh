#!/usr/bin/env bash
# Installs the Debian packages Korvela needs to build, run and test.
# Safe to run again: it asks apt only for what is missing.
set -euo pipefail

packages=(
  # build; the icon's pictures are drawn from its SVG
  build-essential cmake ninja-build pkg-config librsvg2-bin
  # the check that code is laid out as .clang-format says
  clang-format
  # libraries
  libglib2.0-dev libsqlite3-dev libsqlitecpp-dev nlohmann-json3-dev libpugixml-dev
  libcurl4-openssl-dev libcpp-httplib-dev
  # signatures of update descriptions (Ed25519)
  libsodium-dev
  # song requests from phones: their HTTP server and the QR code of its address
  libsoup-3.0-dev libqrencode-dev
  # tests and benchmarks; the check of the application menu entry
  libgtest-dev libgmock-dev libbenchmark-dev desktop-file-utils
  # media host (libmpv); its tests make their clips with ffmpeg, and the build the demo's songs
  libmpv-dev ffmpeg
  # web shell and script bridge: WebKitGTK, GTK 3, a virtual display for the shell tests
  libwebkit2gtk-4.1-dev libgtk-3-dev xvfb xauth libxtst-dev
  # the session's input idle time (X screen-saver extension)
  libxss-dev
  # monitors: XRandR outputs and XFixes pointer barriers; a two-monitor X server
  # (Xorg with the dummy video driver) and xrandr for the monitor tests
  libxrandr-dev libxfixes-dev xserver-xorg-video-dummy x11-xserver-utils
  # software rendering and a font for pages on a machine without a GPU or desktop
  libgl1-mesa-dri fonts-dejavu-core
  # Chinese text: the pages and the titles on the demo's songs
  fonts-wqy-microhei
  # benchmarks compare against the curl program
  curl
  # a sound server of the tests' own (null sinks, recorded with parec); nothing needs a sound card
  pulseaudio pulseaudio-utils
  # the singer's voice: microphone, echo, level meter and recordings (GStreamer; pulsesrc
  # speaks to PulseAudio and to PipeWire's pulse server); ffprobe (in ffmpeg) reads recordings
  libgstreamer1.0-dev libgstreamer-plugins-base1.0-dev gstreamer1.0-plugins-base
  gstreamer1.0-plugins-good gstreamer1.0-plugins-bad gstreamer1.0-pulseaudio
  # the recordings' tests write a recording that is still growing with gst-launch-1.0
  gstreamer1.0-tools
)

# One dpkg-query for all of them (it names the installed ones), so that a run with
# nothing to install takes no time to speak of.
declare -A installed=()
while read -r name status; do
  if [ "$status" = "installed" ]; then installed[$name]=1; fi
done < <(dpkg-query -W -f='${Package} ${db:Status-Status}\n' "${packages[@]}" 2>/dev/null || true)
missing=()
for p in "${packages[@]}"; do
  [ -n "${installed[$p]:-}" ] || missing+=("$p")
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

echo "Installing: ${missing[*]}"
sudo_cmd=()
[ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
export DEBIAN_FRONTEND=noninteractive
"${sudo_cmd[@]}" apt-get update -qq
"${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
