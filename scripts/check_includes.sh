#!/usr/bin/env bash
# Layering rules that keep libraries apart: run by CTest as include_rules.
# Each rule: folders, a pattern of forbidden includes, and why.
set -uo pipefail
cd "$(dirname "$0")/.."
status=0

check() {
  local why="$1" pattern="$2"
  shift 2
  local dirs=()
  for d in "$@"; do [[ -d "$d" ]] && dirs+=("$d"); done
  ((${#dirs[@]})) || return 0
  local hits
  hits=$(grep -rnE --include='*.h' --include='*.cpp' "^\s*#\s*include\s*[<\"]($pattern)" "${dirs[@]}" || true)
  if [[ -n "$hits" ]]; then
    echo "include rule broken: $why"
    echo "$hits"
    status=1
  fi
}

check "models, store and core control stay free of Qt Gui and the UI layers" \
  'QtGui|QGui|QWindow|QImage|QPainter|platform/engine|platform/toolkit|cadrel_ui|quillon' \
  app/models app/enum app/common app/database app/core
check "the helper service uses no Qt" 'Q[A-Za-z]+|qt' helper
check "the runtime and the state container stay free of Qt Gui" 'QtGui|QGui|platform/engine|platform/toolkit' \
  platform/runtime platform/state platform/sql
# Cairo, Pango, HarfBuzz and fontconfig only inside the engine.
for d in app cadrel_ui quillon runner helper platform/toolkit platform/native_api platform/core platform/plugins platform/runtime platform/state platform/sql; do
  check "rasterising and text shaping live only in platform/engine" 'cairo|pango|hb[.-]|harfbuzz|fontconfig' "$d"
done

if ((status == 0)); then echo "include rules hold"; fi
exit $status
