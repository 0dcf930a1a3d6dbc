#!/usr/bin/env bash
# Installs the dependencies, builds, and runs the main job: a download of the bundled example
# firmware, with verify, to a simulated external burner whose flash is kept in
# build/example-flash.bin between runs.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
bash scripts/build.sh
./build/bin/tq26b41-flash-cli download data/example-firmware.hex \
  --simulate ext:build/example-flash.bin --yes --verify
