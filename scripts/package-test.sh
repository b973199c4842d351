#!/usr/bin/env bash
# Checks the Debian package that scripts/package.sh made, as root on Debian 12: what it
# holds and needs, an install with apt, the installed program (the install tests, when
# built), and a removal that leaves nothing behind. Whatever happens, the machine is
# left as it was found: the package and the packages its install pulled in are purged.
# The build folder is `build`, or the one KORVELA_BUILD_DIR names.
set -euo pipefail
cd "$(dirname "$0")/.."
build=$(realpath -m "${KORVELA_BUILD_DIR:-build}")
prefix=/opt/korvela
export DEBIAN_FRONTEND=noninteractive

fail() {
  echo "package-test: FAIL: $*" >&2
  exit 1
}
package_state() { dpkg-query -W -f='${db:Status-Abbrev}' korvela 2>/dev/null | tr -d ' ' || true; }
installed_packages() {
  dpkg-query -W -f='${db:Status-Status} ${Package}:${Architecture}\n' |
    awk '$1 != "not-installed" && $1 != "config-files" {print $2}' | sort
}

[ "$(id -u)" -eq 0 ] || fail "run as root: the test installs and removes the package"
debs=("$build"/korvela_*.deb)
[ ${#debs[@]} -eq 1 ] && [ -f "${debs[0]}" ] || fail "expected one korvela_*.deb in $build (run scripts/package.sh)"
deb=${debs[0]}
case "$(package_state)" in
  "" | un) ;;
  *) fail "korvela is already installed here ($(package_state)); the test would remove it" ;;
esac
[ ! -e $prefix ] || fail "$prefix exists but is no package's: move it away first"

work=$(mktemp -d)
packages_before=$work/packages-before
installed_packages >"$packages_before"
cleanup() {
  local status=$?
  set +e
  if [ -n "$(package_state)" ] && [ "$(package_state)" != un ]; then
    echo "package-test: purging korvela" >&2
    apt-get purge -y -qq korvela >/dev/null
  fi
  # What apt-get install brought besides the package (or, when it stopped half-way,
  # everything new since the start).
  local added
  if [ -f "$work/pulled-in" ]; then
    added=$(installed_packages | comm -12 "$work/pulled-in" -)
  else
    added=$(installed_packages | comm -13 "$packages_before" -)
  fi
  if [ -n "$added" ]; then
    echo "package-test: purging what the install pulled in: $(echo $added)" >&2
    apt-get purge -y -qq $added >/dev/null
  fi
  rm -rf $prefix "$work"
  exit $status
}
trap cleanup EXIT

echo "== package: what it holds =="
dpkg-deb --info "$deb"
[ "$(dpkg-deb --field "$deb" Package)" = korvela ] || fail "the package is not named korvela"
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:[A-Z]*=//p' "$build/CMakeCache.txt")
[ "$(dpkg-deb --field "$deb" Version)" = "$version" ] ||
  fail "version $(dpkg-deb --field "$deb" Version), the project's is $version"
[ "$(dpkg-deb --field "$deb" Architecture)" = "$(dpkg --print-architecture)" ] || fail "wrong architecture"

# Depends as bare package names, one a line (versions and alternatives dropped).
depends=$(dpkg-deb --field "$deb" Depends | tr ',|' '\n\n' | awk '{print $1}')
for needed in libwebkit2gtk-4.1-0 'libmpv[0-9]+' fonts-wqy-microhei fonts-dejavu-core libsoup-3.0-0; do
  grep -Eqx "$needed" <<<"$depends" || fail "Depends does not list $needed: $(dpkg-deb --field "$deb" Depends)"
done

# Path, kind, mode and owner of every entry, as "./path type mode owner".
contents=$(dpkg-deb --contents "$deb" |
  awk '{ kind = substr($1, 1, 1); path = $6; sub(/\/$/, "", path); print path, kind, substr($1, 2), $2 }')
expect() { # path kind mode
  local line
  line=$(awk -v p="$1" '$1 == p' <<<"$contents")
  [ -n "$line" ] || fail "the package has no $1"
  [ "$line" = "$1 $2 $3 root/root" ] || fail "$1 is '$line', expected '$1 $2 $3 root/root'"
}
for program in korvela clipwell updater; do expect ./opt/korvela/$program - rwxr-xr-x; done
for file in liblinkbook.so webext/libkorvela-pages.so ui/Index.kx ui/Splash.kx ui/Video.kx ui/guest/index.html; do
  expect ./opt/korvela/$file - rw-r--r--
done
expect ./usr/bin/korvela l rwxrwxrwx
grep -q '^\./usr/bin/korvela -> /opt/korvela/korvela$' < <(dpkg-deb --contents "$deb" | awk '{print $6, $7, $8}') ||
  fail "/usr/bin/korvela does not link to /opt/korvela/korvela"
icons=(scalable/apps/korvela.svg 48x48/apps/korvela.png 128x128/apps/korvela.png 256x256/apps/korvela.png)
for icon in "${icons[@]}"; do expect ./usr/share/icons/hicolor/$icon - rw-r--r--; done
expect ./usr/share/applications/korvela.desktop - rw-r--r--
expect ./usr/share/doc/korvela/copyright - rw-r--r--
# Only the program's own files: no tests, demo songs or build leftovers. A new file of
# the program folder is added here on purpose.
unexpected=$(awk '$2 != "d" {print $1}' <<<"$contents" | grep -Ev \
  -e '^\./opt/korvela/(korvela|clipwell|updater|liblinkbook\.so|webext/[^/]+\.so)$' \
  -e '^\./opt/korvela/ui/(([^/]+\.kx)|((css|js|i18n)/[^/]+\.(css|js))|(guest/[^/]+\.(html|css|js|svg)))$' \
  -e '^\./usr/bin/korvela$' -e '^\./usr/share/applications/korvela\.desktop$' \
  -e '^\./usr/share/icons/hicolor/[^/]+/apps/korvela\.(png|svg)$' -e '^\./usr/share/doc/korvela/copyright$' || true)
[ -z "$unexpected" ] || fail "files that are not the program's: $(echo $unexpected)"
echo "$(awk '$2 != "d"' <<<"$contents" | wc -l) files, all expected; owner root, modes right"

mkdir "$work/unpacked"
dpkg-deb -x "$deb" "$work/unpacked"
entry=$work/unpacked/usr/share/applications/korvela.desktop
desktop-file-validate "$entry" || fail "desktop-file-validate rejects the menu entry"
grep -qx 'Exec=/usr/bin/korvela' "$entry" || fail "the menu entry does not start /usr/bin/korvela"
grep -qx 'Icon=korvela' "$entry" || fail "the menu entry's icon is not the theme's korvela"
head -n1 "$work/unpacked/usr/share/doc/korvela/copyright" |
  grep -qx 'Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' ||
  fail "the copyright file is not in the machine-readable format"
echo "menu entry valid, starts /usr/bin/korvela; copyright file machine-readable"

echo "== package: apt install =="
apt-get install -y -q -o Dpkg::Use-Pty=0 "$deb"
[ "$(package_state)" = ii ] || fail "korvela is not installed after apt-get install ($(package_state))"
installed_packages | comm -13 "$packages_before" - | grep -v '^korvela:' >"$work/pulled-in" || true
[ ! -s "$work/pulled-in" ] || echo "the install pulled in: $(echo $(cat "$work/pulled-in"))"
[ "$(readlink -f /usr/bin/korvela)" = $prefix/korvela ] || fail "/usr/bin/korvela does not lead to $prefix/korvela"
# Every library the programs and the web extension need came with the dependencies.
while IFS= read -r -d '' f; do
  readelf -h "$f" >/dev/null 2>&1 || continue
  missing=$(ldd "$f" | grep 'not found' || true)
  [ -z "$missing" ] || fail "$f: libraries missing after the install: $missing"
done < <(find $prefix -type f -print0)
echo "installed; /usr/bin/korvela leads to $prefix/korvela; no library missing"

echo "== package: the installed program =="
install_tests=$build/tests/e2e/e2e_install_tests
if [ -x "$install_tests" ]; then
  KORVELA_INSTALLED_PROGRAM=/usr/bin/korvela "$install_tests" || fail "the install tests failed on the installed program"
else
  echo "skipped: $install_tests is not built"
fi

echo "== package: started from the menu entry =="
# As an ordinary user would from the desktop's menu: the entry's Exec line, run as
# nobody on a display of its own, reaches its page; its data goes to that user's folders.
exec_line=$(sed -n 's/^Exec=//p' /usr/share/applications/korvela.desktop)
menu_home=$work/menu-user
mkdir -p "$menu_home"
chmod 0755 "$work"
chown nobody:nogroup "$menu_home"
chmod 0700 "$menu_home"
menu_log=$menu_home/korvela.log
# The display is root's, open to the computer's own users as a desktop session is.
display=90
while [ -e /tmp/.X${display}-lock ] || [ -e /tmp/.X11-unix/X${display} ]; do display=$((display + 1)); done
Xvfb :$display -screen 0 1280x800x24 -nolisten tcp >"$work/xvfb.out" 2>&1 &
xvfb_pid=$!
for _ in $(seq 1 50); do [ -e /tmp/.X11-unix/X$display ] && break; sleep 0.2; done
setsid setpriv --reuid=nobody --regid=nogroup --clear-groups \
  env -i PATH=/usr/bin:/bin HOME="$menu_home" XDG_RUNTIME_DIR="$menu_home/run" KORVELA_DEBUG_LOG="$menu_log" \
  KORVELA_MEDIA_HEADLESS=1 DISPLAY=:$display $exec_line >"$work/menu-run.out" 2>&1 &
menu_pid=$!
for _ in $(seq 1 120); do
  grep -q 'TMainForm.LoadEnd' "$menu_log" 2>/dev/null && break
  sleep 1
done
kill -TERM -- -"$menu_pid" 2>/dev/null || true
wait "$menu_pid" 2>/dev/null || true
kill "$xvfb_pid" 2>/dev/null || true
wait "$xvfb_pid" 2>/dev/null || true
grep -q 'TMainForm.LoadEnd: local:///opt/korvela/ui/' "$menu_log" 2>/dev/null ||
  fail "the menu entry's program did not reach its page: $(tail -n 20 "$work/menu-run.out" "$menu_log" 2>/dev/null)"
[ -d "$menu_home/.local/share/korvela" ] || fail "the program kept nothing in the user's data folder"
echo "$exec_line, run as nobody, showed its page and kept its data in that user's folder"

echo "== package: apt remove =="
apt-get remove -y -q -o Dpkg::Use-Pty=0 korvela
left=()
for path in $prefix /usr/bin/korvela /usr/share/applications/korvela.desktop /usr/share/doc/korvela \
  "${icons[@]/#//usr/share/icons/hicolor/}"; do
  if [ -e "$path" ] || [ -L "$path" ]; then left+=("$path"); fi
done
if [ -d $prefix ]; then
  mapfile -t in_folder < <(find $prefix -mindepth 1)
  left+=("${in_folder[@]}")
fi
[ ${#left[@]} -eq 0 ] || fail "left behind after apt-get remove: ${left[*]}"
state=$(package_state)
case "$state" in
  un | rc | "") ;;
  *) fail "dpkg still has korvela as $state after apt-get remove" ;;
esac
echo "removed (dpkg state: ${state:-gone}); nothing of it is left"
if [ "$state" = rc ]; then
  apt-get purge -y -qq korvela >/dev/null
  [ -z "$(package_state)" ] || [ "$(package_state)" = un ] || fail "korvela still known to dpkg after purge"
fi
echo "package-test: all checks passed"
