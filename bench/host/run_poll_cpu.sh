#!/usr/bin/env bash
# CPU used by a loop that polls keyReady for 10 s: headless (stdin an idle pipe) and, when
# tmux is there, under the terminal front end. Builds the "bench" preset first.
set -euo pipefail
cd "$(dirname "$0")/../.."
seconds=${1:-10}
cmake --preset bench >/dev/null
cmake --build build-bench -j2 --target poll_cpu_bench >/dev/null
bench=$PWD/build-bench/bench/host/poll_cpu_bench

echo "headless:"
sleep $((${seconds%.*} + 2)) | "$bench" "$seconds" | grep -E 'polls|Polling'

if command -v tmux >/dev/null; then
  socket=pollbench-$$
  out=$(mktemp)
  trap 'tmux -L "$socket" kill-server 2>/dev/null || true; rm -f "$out"' EXIT
  tmux -L "$socket" -f /dev/null new-session -d -x 80 -y 25 \
    "sh -c '\"$bench\" $seconds > /dev/tty; tmux -L $socket capture-pane -p > $out; sleep 60'"
  sleep $((${seconds%.*} + 3))
  echo "terminal (tmux):"
  grep -E 'polls' "$out" || echo "no figure captured"
fi
