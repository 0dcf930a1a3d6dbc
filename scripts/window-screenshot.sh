#!/usr/bin/env bash
# Pictures of the window downloading the example firmware to a simulated burner, taken on a
# virtual X display under a window manager, so that they show the window's caption:
# docs/window.png (after the download) and docs/window-download.png (during it); and the
# station of the example job on four simulated burners: docs/station.png.
# Needs xvfb-run and a window manager: openbox by default (apt-get install openbox), or
# the program named in WINDOW_MANAGER.
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir=${BUILD_DIR:-build}
window_manager=${WINDOW_MANAGER:-openbox}
for tool in xvfb-run "$window_manager"; do
  if ! command -v "$tool" >/dev/null; then
    echo "window-screenshot: $tool is not installed" >&2
    exit 1
  fi
done
cmake -S . -B "$build_dir" -G Ninja -DTQ_BUILD_GUI=ON >/dev/null
cmake --build "$build_dir" -j2 --target tq_gui_screenshot
# On the virtual display: the window manager first, then the pictures.
xvfb-run -a -s "-screen 0 1280x900x24" bash -c '
  "$1" >/dev/null 2>&1 &
  manager=$!
  sleep 1
  status=0
  "$2" "$3" "$4" || status=$?
  "$2" "$3" --job data/example-job.toml --station || status=$?
  kill "$manager"
  exit "$status"
' window-screenshot "$window_manager" "$build_dir/bin/tq_gui_screenshot" "$build_dir" \
  data/example-firmware.hex
mkdir -p docs
cp "$build_dir/window.png" docs/window.png
cp "$build_dir/window-download.png" docs/window-download.png
cp "$build_dir/station.png" docs/station.png
echo "docs/window.png, docs/window-download.png, docs/station.png"
