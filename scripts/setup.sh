#!/usr/bin/env bash
# Installs what the build, the tests and the benchmarks need on Debian 12 (skips what is there).
set -euo pipefail
packages=(build-essential cmake pkg-config clang libclang-rt-14-dev lld
          libgtest-dev libgmock-dev libbenchmark-dev libsdl2-dev libncurses-dev libsoxr-dev libsndfile1-dev libflac-dev libvorbis-dev libogg-dev
          sox ffmpeg espeak-ng tmux strace valgrind hyperfine time
          groff-base man-db gzip dpkg-dev file    # manual pages; the .deb (dpkg-shlibdeps)
          lintian devscripts                      # the .deb checked by lintian and hardening-check
          emscripten node-acorn chromium)         # the web page's core, and its tests in a browser
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  sudo=""
  [ "$(id -u)" -ne 0 ] && sudo="sudo"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
