#!/usr/bin/env bash
# Installs what is missing, builds the client and starts it with the stand-in
# core beside it, under a virtual display when there is none.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install_deps.sh
scripts/build.sh dev
bin="build/dev/bin"
if [[ ! -x "$bin/Zorvik" ]]; then
  echo "The desktop runner (Zorvik) is not built yet: this stage has no window to start."
  echo "What exists so far is listed in README.md under 'What works today'; run scripts/test.sh to exercise it."
  exit 0
fi
if [[ -z "${DISPLAY:-}" && -z "${WAYLAND_DISPLAY:-}" ]]; then
  exec xvfb-run -a -s "-screen 0 1280x800x24" "$bin/Zorvik" "$@"
fi
exec "$bin/Zorvik" "$@"
