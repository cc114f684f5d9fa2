#!/usr/bin/env bash
# Builds the Debian package from a build folder with `cpack -G DEB` and checks it: its file
# list (the programs, the driver file, the manual pages, the copyright file and the changelog
# under /usr, nothing else), its control fields (name, the project's version, the runtime
# dependencies that dpkg-shlibdeps found, a description, a maintainer's address), and the
# programs' hardening and stripping. Where lintian and hardening-check (devscripts) are
# installed it runs them too, and says so where they are not. Where packages may be installed (as root, or with sudo that asks for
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
  ./usr/bin/voxmake
  ./usr/bin/voxrender
  ./usr/lib/resonant-voice-tools/PCMAUDIO.DRV
  ./usr/share/doc/resonant-voice-tools/changelog.gz
  ./usr/share/doc/resonant-voice-tools/copyright
  ./usr/share/man/man1/voxcat.1.gz
  ./usr/share/man/man1/voxdemo.1.gz
  ./usr/share/man/man1/voxlint.1.gz
  ./usr/share/man/man1/voxmake.1.gz
  ./usr/share/man/man1/voxrender.1.gz
)
# The web page, when the web preset had built it: every file of its site folder.
site=$(sed -n 's/^VOX_WEB_SITE:PATH=//p' "$build/CMakeCache.txt")
if [ -n "$site" ] && [ -d "$site" ]; then
  while IFS= read -r file; do
    expected_files+=("./usr/share/resonant-voice-tools/web/$file")
  done < <(cd "$site" && find . -type f | sed 's|^\./||')
  echo "the web page is in the package ($site)"
fi
expected=$(printf '%s\n' "${expected_files[@]}" | LC_ALL=C sort)
dpkg-deb -c "$deb" > contents.txt || fail "dpkg-deb -c cannot read the package"
got_files=$(awk '$1 !~ /^d/ {print $6}' contents.txt | LC_ALL=C sort)
if [ "$got_files" != "$expected" ]; then
  diff <(echo "$expected") <(echo "$got_files") >&2 || true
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
for package in libc6 libsdl2-2.0-0 libncursesw6 libsndfile1 libsoxr0; do
  case ", $depends," in
    *", $package "* | *", $package,"*) ;;
    *) fail "Depends does not name $package" ;;
  esac
done
description=$(field Description)
[ "$(echo "$description" | wc -l)" -gt 2 ] || fail "the package has no long description"
maintainer=$(field Maintainer)
[[ "$maintainer" =~ ^[^\<]+\ \<[^@\>]+@([a-z0-9-]+\.)+[a-z]+\>$ ]] ||
  fail "the Maintainer '$maintainer' is not a name and an address at a domain"
case "$maintainer" in *@localhost* | *.local\> | *.localdomain\>) fail "the Maintainer '$maintainer' is at no real host" ;; esac

# The documentation folder: the licence in the machine-readable copyright format, and the
# changelog whose latest entry is this version.
dpkg-deb -x "$deb" unpacked
doc=unpacked/usr/share/doc/resonant-voice-tools
head -n 1 "$doc/copyright" | grep -qx 'Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' ||
  fail "the copyright file is not in the machine-readable format"
grep -q '^License: Expat$' "$doc/copyright" || fail "the copyright file names no Expat (MIT) licence"
top=$(gzip -dc "$doc/changelog.gz" | head -n 1)
[[ "$top" =~ ^resonant-voice-tools\ \(([^\)]+)\)\  ]] || fail "the changelog's first line is no entry: $top"
[ "${BASH_REMATCH[1]}" = "$version" ] || fail "the changelog's latest entry is ${BASH_REMATCH[1]}, the package $version"

# Every program: stripped of its symbols and of the compiler's notes, and hardened.
programs=(unpacked/usr/bin/*)
for program in "${programs[@]}"; do
  sections=$(readelf -S -W "$program")
  for unneeded in .symtab .comment .note; do
    ! grep -qE " \\$unneeded( |$)" <<< "$sections" || fail "$program still has a $unneeded section"
  done
done
if command -v hardening-check >/dev/null; then
  # Debian 12's own C start files (crt1.o, crti.o) carry no control-flow protection mark, so no
  # program linked there gets one (/bin/ls has none either): that check is left out here, and
  # the objects compiled for the programs are checked for their mark below instead.
  hardening-check --nocfprotection "${programs[@]}" || fail "hardening-check: a program lacks its hardening"
else
  echo "note: hardening-check is not installed (devscripts); the programs' hardening was not checked"
fi
if [ "$(dpkg --print-architecture)" = amd64 ]; then
  unmarked=$(find "$build" -path '*/CMakeFiles/*.dir/*.o' -exec sh -c \
    'readelf -n "$1" | grep -q "x86 feature: IBT, SHSTK" || echo "$1"' sh {} \; | head -n 5)
  [ -z "$unmarked" ] || fail "objects built without control-flow protection: $unmarked"
fi
if command -v lintian >/dev/null; then
  lintian_status=0
  lintian --pedantic --fail-on error,warning,pedantic "$deb" > lintian.log 2>&1 || lintian_status=$?
  echo "lintian --pedantic:"
  grep -v 'running with root privileges' lintian.log | sed 's/^/  /' || true
  [ "$lintian_status" -eq 0 ] || fail "lintian finds errors or warnings in the package (above)"
  echo "lintian: no error, warning or pedantic finding"
else
  echo "note: lintian is not installed; the package was not checked by it"
fi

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
for program in voxlint voxcat voxdemo voxmake voxrender; do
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
