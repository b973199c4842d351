#!/usr/bin/env bash
# Builds the Debian package of Korvela, <build>/korvela_<version>_<arch>.deb, from
# what `cmake --install` puts in the program folder: the program under /opt/korvela,
# /usr/bin/korvela starting it, the menu entry and icons under /usr/share.
#
# The build folder is `build`, or the one KORVELA_BUILD_DIR names; it is configured
# when it has never been, and the program's own targets are built (not the tests).
# KORVELA_PACKAGE_NO_BUILD=1 packages the build folder as it stands.
set -euo pipefail
cd "$(dirname "$0")/.."
build=$(realpath -m "${KORVELA_BUILD_DIR:-build}")
prefix=/opt/korvela
maintainer=${KORVELA_MAINTAINER:-"The Korvela developers <maintainers@korvela.invalid>"}

fail() {
  echo "package: $*" >&2
  exit 1
}

bash scripts/install-deps.sh
if [ "${KORVELA_PACKAGE_NO_BUILD:-0}" != 1 ]; then
  if [ ! -f "$build/CMakeCache.txt" ]; then
    cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
  fi
  # What the program folder holds, and nothing else: the package needs no tests.
  cmake --build "$build" -j"${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}" --target \
    korvela clipwell updater linkbook korvela-pages korvela_ui korvela_desktop
fi

version=$(sed -n 's/^CMAKE_PROJECT_VERSION:[A-Z]*=//p' "$build/CMakeCache.txt")
[ -n "$version" ] || fail "no CMAKE_PROJECT_VERSION in $build/CMakeCache.txt"
arch=$(dpkg --print-architecture)

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# dpkg-shlibdeps takes the files under debian/<package> for the package's own.
stage=$work/debian/korvela
DESTDIR=$stage cmake --install "$build" --prefix "$prefix" >/dev/null

# The desktop looks for menu entries and icons under /usr/share, not beside the program.
installed_share=$stage$prefix/share
[ -f "$installed_share/applications/korvela.desktop" ] || fail "the install wrote no menu entry"
[ -d "$installed_share/icons/hicolor" ] || fail "the install wrote no icons"
mkdir -p "$stage/usr/bin" "$stage/usr/share/applications" "$stage/usr/share/doc/korvela"
mv "$installed_share/icons" "$stage/usr/share/icons"
# /usr/bin/korvela rather than the program folder: the menu starts what the shell starts.
sed 's|^Exec=.*|Exec=/usr/bin/korvela|' "$installed_share/applications/korvela.desktop" \
  >"$stage/usr/share/applications/korvela.desktop"
rm "$installed_share/applications/korvela.desktop"
rmdir "$installed_share/applications" "$installed_share" 2>/dev/null ||
  fail "the install put more under share/ than the menu entry and icons: $(cd "$installed_share" && find . -type f)"
# Absolute: the link crosses top-level folders. The program finds its folder through
# /proc/self/exe, which names the link's target.
ln -s "$prefix/korvela" "$stage/usr/bin/korvela"
install -m 0644 packaging/deb/copyright "$stage/usr/share/doc/korvela/copyright"

# Programs 0755, everything else 0644 (shared objects too, as Debian has them).
# The debug information stays out of the package; the version section stays in.
find "$stage" -type d -exec chmod 0755 {} +
find "$stage" -type f -exec chmod 0644 {} +
elves=()
while IFS= read -r -d '' f; do
  readelf -h "$f" >/dev/null 2>&1 || continue
  elves+=("$f")
  strip --strip-debug "$f"
  if readelf -l "$f" 2>/dev/null | grep -q 'program interpreter'; then chmod 0755 "$f"; fi
done < <(find "$stage" -type f -print0)
[ ${#elves[@]} -gt 0 ] || fail "no programs in the staged package"

# The libraries the programs link against, as package names and versions
# (dpkg-shlibdeps knows the package's root by its DEBIAN folder).
mkdir -p "$stage/DEBIAN"
printf 'Source: korvela\n\nPackage: korvela\nArchitecture: any\n' >"$work/debian/control"
shlibs=$(cd "$work" && dpkg-shlibdeps -O -l"$stage$prefix" -l"$stage$prefix/webext" "${elves[@]#"$work/"}" |
  sed -n 's/^shlibs:Depends=//p')
[ -n "$shlibs" ] || fail "dpkg-shlibdeps found no dependencies"

installed_size=$(du -sk --apparent-size --exclude=DEBIAN "$stage" | cut -f1)
# Fonts: the pages' Chinese text and a Latin face on a machine without a desktop.
# GStreamer's base and good plugins play media inside the pages; WebKitGTK depends on
# them in Debian 12 already, and the songs themselves play through libmpv, so they
# are recommended rather than required. The microphone needs the pulse elements and
# the echo (good), the reverb (bad): without them only the mic does not work, with a
# message. Mesa's drivers draw the pages without a GPU.
cat >"$stage/DEBIAN/control" <<EOF
Package: korvela
Version: $version
Architecture: $arch
Maintainer: $maintainer
Installed-Size: $installed_size
Depends: $shlibs, fonts-wqy-microhei, fonts-dejavu-core
Recommends: gstreamer1.0-plugins-base, gstreamer1.0-plugins-good, gstreamer1.0-plugins-bad, gstreamer1.0-pulseaudio, libgl1-mesa-dri
Section: sound
Priority: optional
Description: desktop karaoke (KTV) player
 Korvela is a karaoke client for homes and small venues. Songs are picked
 from an online catalogue, by title, singer, language or initials, queued
 and sung while Korvela plays the karaoke videos with vocal or accompaniment,
 key and speed changes, a home mode and a KTV mode, and a second window for
 the TV. Guests can add songs from their phones on the same network.
 .
 Each user keeps their own queue, history and song cache in their own
 folders. The package manager updates the program; it does not update itself.
EOF
(cd "$stage" && find . -path ./DEBIAN -prune -o -type f -printf '%P\0' | LC_ALL=C sort -z |
  xargs -0 md5sum) >"$stage/DEBIAN/md5sums"
chmod 0644 "$stage/DEBIAN/control" "$stage/DEBIAN/md5sums"

rm -f "$build"/korvela_*.deb
deb=$build/korvela_${version}_${arch}.deb
dpkg-deb --root-owner-group --build "$stage" "$deb" >/dev/null
echo "$deb"
