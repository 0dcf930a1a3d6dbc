#!/usr/bin/env bash
# Installs the dependencies, builds, and runs the main job on the bundled example firmware.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
bash scripts/build.sh
./build/bin/tq26b41-flash-cli info data/example-firmware.hex --mode ext
