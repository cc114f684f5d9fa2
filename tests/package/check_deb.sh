#!/usr/bin/env bash
# Builds the Debian package from a build folder with `cpack -G DEB` and checks it: its file
# list (the programs, the driver file and the manual pages under /usr, nothing else), its
# control fields (name, the project's version, the runtime dependencies that dpkg-shlibdeps
# found, a description). Where packages may be installed (as root, or with sudo that asks for
# no password), it installs the package with apt-get, runs the road from /usr with
# tests/install/install_road.sh, and removes the package again if it was not there before.
#
#   tests/package/check_deb.sh BUILD_DIRECTORY
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=$(cd "$1" && pwd)
fail() { echo "FAILED: $*" >&2; exit 1; }
work=$(mktemp -d)
was_installed=1
# Removes the package again when this script installed it, and its own files.
clean_up() {
  if [ "$was_installed" -eq 0 ]; then
    DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get remove -y -qq -o DPkg::Lock::Timeout=300 \
      resonant-voice-tools > /dev/null 2>&1 || echo "warning: could not remove resonant-voice-tools again" >&2
  fi
  rm -rf "$work"
}
trap clean_up EXIT

rm -f "$build"/*.deb
(cd "$build" && cpack -G DEB > cpack.log 2>&1) || { cat "$build/cpack.log" >&2; fail "cpack -G DEB"; }
debs=("$build"/*.deb)
[ ${#debs[@]} -eq 1 ] && [ -f "${debs[0]}" ] || fail "cpack made ${#debs[@]} packages: ${debs[*]}"
deb=${debs[0]}
echo "package: $deb"
cd "$work"

# The file list: exactly these files, and folders only on their way.
expected_files=(
  ./usr/bin/voxcat
  ./usr/bin/voxdemo
  ./usr/bin/voxlint
  ./usr/bin/voxrender
  ./usr/lib/resonant-voice-tools/PCMAUDIO.DRV
  ./usr/share/man/man1/voxcat.1.gz
  ./usr/share/man/man1/voxdemo.1.gz
  ./usr/share/man/man1/voxlint.1.gz
  ./usr/share/man/man1/voxrender.1.gz
)
dpkg-deb -c "$deb" > contents.txt || fail "dpkg-deb -c cannot read the package"
got_files=$(awk '$1 !~ /^d/ {print $6}' contents.txt | sort)
if [ "$got_files" != "$(printf '%s\n' "${expected_files[@]}")" ]; then
  diff <(printf '%s\n' "${expected_files[@]}") <(echo "$got_files") >&2 || true
  fail "the package's files differ from the list (above: - expected, + in the package)"
fi
awk '$1 ~ /^-/ && $6 ~ /^\.\/usr\/bin\// && $1 != "-rwxr-xr-x" {bad=1} END {exit bad}' contents.txt ||
  fail "a program in the package is not mode 755"

field() { dpkg-deb -f "$deb" "$1"; }
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:[A-Z]*=//p' "$build/CMakeCache.txt")
[ -n "$version" ] || fail "no project version in $build/CMakeCache.txt"
[ "$(field Package)" = resonant-voice-tools ] || fail "Package is '$(field Package)'"
[ "$(field Version)" = "$version" ] || fail "Version is '$(field Version)', the project's is $version"
[ "$(field Architecture)" = "$(dpkg --print-architecture)" ] || fail "Architecture is '$(field Architecture)'"
depends=$(field Depends)
echo "Depends: $depends"
for package in libc6 libsdl2-2.0-0 libncursesw6 libsndfile1; do
  case ", $depends," in
    *", $package "* | *", $package,"*) ;;
    *) fail "Depends does not name $package" ;;
  esac
done
description=$(field Description)
[ "$(echo "$description" | wc -l)" -gt 2 ] || fail "the package has no long description"
[ -n "$(field Maintainer)" ] || fail "the package has no Maintainer"

# Installing the package needs root, or sudo without a password.
sudo=()
if [ "$(id -u)" -eq 0 ]; then
  :
elif command -v sudo >/dev/null && sudo -n true 2>/dev/null; then
  sudo=(sudo -n)
else
  echo "skipped: installing the package with apt-get needs root or passwordless sudo;" \
    "its file list and control fields were checked"
  exit 0
fi
dpkg-query -W -f='${Status}' resonant-voice-tools 2>/dev/null | grep -q "install ok installed" || was_installed=0
DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq -o DPkg::Lock::Timeout=300 "$deb" > apt.log 2>&1 ||
  { cat apt.log >&2; fail "apt-get install $deb"; }
for program in voxlint voxcat voxdemo; do
  [ "$(command -v "$program")" = "/usr/bin/$program" ] || fail "$program is not on the PATH as /usr/bin/$program"
done
# Slim images tell dpkg to leave manual pages out; the pages are checked from the build then.
road_options=()
if grep -qs '^path-exclude=/usr/share/man' /etc/dpkg/dpkg.cfg /etc/dpkg/dpkg.cfg.d/*; then
  echo "note: dpkg is set to leave out /usr/share/man here; the manual pages were checked by the install test"
  road_options=(--no-manual-pages)
else
  [ "$(man -w voxdemo)" = /usr/share/man/man1/voxdemo.1.gz ] || fail "man does not find voxdemo(1) in /usr/share/man"
fi
bash "$root/tests/install/install_road.sh" "$build" --installed /usr "${road_options[@]}"
echo "package installed, run and checked"
