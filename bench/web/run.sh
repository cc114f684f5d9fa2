#!/usr/bin/env bash
# Times the web page's core in headless Chromium beside the native programs, in the same run:
# the walk of a file of a million blocks (voxlint), the render of 64 MiB of output (voxrender),
# the ADPCM search in a worker (voxmake, and against real time), and a 20 MB file opened, walked
# and drawn by the page. Also the page's weight (compressed) and its first paint from loopback.
# Usage: bench/web/run.sh [WORK_DIRECTORY]   (default: a fresh folder in /tmp, removed at the end)
set -euo pipefail
. "$(dirname "$0")/../lib.sh"
root=$bench_root

bench_need node npm gzip /usr/bin/chromium emcc
bench_build bench voxlint voxrender voxmake
export NODE_PATH=/usr/share/nodejs
bench_build web voxcore web_pages
(cd "$root/web" && PLAYWRIGHT_SKIP_BROWSER_DOWNLOAD=1 npm ci --no-audit --no-fund --loglevel=error)

bench_work web "${1:-/tmp}"
node "$root/bench/web/bench.mjs" "$root/build-bench" "$root/build-web/site" "$work"
