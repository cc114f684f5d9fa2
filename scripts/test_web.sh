#!/usr/bin/env bash
# Builds the web page (the `web` preset) and runs its tests: the core under Node against the
# native programs of NATIVE_BUILD (default build), then the page in Debian's Chromium.
# Usage: scripts/test_web.sh [NATIVE_BUILD]; the web build is build-web (the preset's folder).
set -euo pipefail
cd "$(dirname "$0")/.."
native=${1:-build}
web=build-web
jobs=${JOBS:-$(nproc)}
# emscripten's JavaScript optimiser finds Debian's acorn here.
export NODE_PATH=/usr/share/nodejs
cmake --preset web >/dev/null
cmake --build "$web" -j "$jobs"
cmake --build "$native" -j "$jobs" --target write_web_fixtures voxlint voxcat voxmake voxrender
# The lockfile's packages; Playwright drives the system's Chromium and downloads no browser.
export PLAYWRIGHT_SKIP_BROWSER_DOWNLOAD=1
(cd web && npm ci --no-audit --no-fund --loglevel=error)
export VOX_BUILD=$PWD/$native VOX_WEB_BUILD=$PWD/$web
(cd web && npm run --silent test:core)
(cd web && npm run --silent test:browser)
