#!/usr/bin/env bash
# Installs what is missing, builds, and starts what exists of the client.
# The desktop runner (Zorvik) is not written yet; until it is, this starts the
# UI engine's demo scene in a real window (under a virtual display when there
# is none, writing its last frame to build/dev/demo.png) so the engine that
# every screen will stand on can be seen.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install_deps.sh
scripts/build.sh dev
bin="build/dev/bin"
if [[ -x "$bin/Zorvik" ]]; then
  if [[ -z "${DISPLAY:-}" && -z "${WAYLAND_DISPLAY:-}" ]]; then
    exec xvfb-run -a -s "-screen 0 1280x800x24" "$bin/Zorvik" "$@"
  fi
  exec "$bin/Zorvik" "$@"
fi
echo "The desktop runner (Zorvik) and its screens do not exist yet; starting the UI engine demo instead."
if [[ -z "${DISPLAY:-}" && -z "${WAYLAND_DISPLAY:-}" ]]; then
  xvfb-run -a -s "-screen 0 1280x800x24" "$bin/toolkit_demo" --seconds 5 --screenshot build/dev/demo.png
  echo "No display here: the demo ran under a virtual display; its last frame is build/dev/demo.png."
else
  exec "$bin/toolkit_demo" "$@"
fi
