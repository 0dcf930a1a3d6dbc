#!/usr/bin/env bash
# Pictures of the window downloading the example firmware to a simulated burner, taken on a
# virtual X display: docs/window.png (after the download) and build/window-during.png.
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir=${BUILD_DIR:-build}
cmake -S . -B "$build_dir" -G Ninja -DTQ_BUILD_GUI=ON >/dev/null
cmake --build "$build_dir" -j2 --target tq_gui_screenshot
xvfb-run -a -s "-screen 0 1280x800x24" "$build_dir/bin/tq_gui_screenshot" "$build_dir" \
  data/example-firmware.hex
mkdir -p docs
cp "$build_dir/window.png" docs/window.png
echo "docs/window.png, $build_dir/window-during.png"
