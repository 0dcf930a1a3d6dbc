#!/usr/bin/env bash
# The Windows build: cross-builds the command line and the test programs with MinGW-w64
# (cmake/mingw-w64-x86_64.cmake, warnings as errors) in build-windows (or $TQ_WINDOWS_BUILD),
# runs each test program under wine, presses Ctrl-C in a terminal during a download, and makes
# the ZIP (cpack -G ZIP) and runs the example from it.  Prints a summary and fails when any of
# it does.
set -uo pipefail
cd "$(dirname "$0")/.."
build=${TQ_WINDOWS_BUILD:-build-windows}
suites=(platform image app hid hid_windows link flash sim cli)

launcher=()
if command -v ccache >/dev/null; then launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache); fi
cmake -S . -B "$build" -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake \
  -DTQ_WERROR=ON "${launcher[@]}" >/dev/null || exit 1
# A suite whose folder has no tests yet is left out.
known=$(ninja -C "$build" -t targets all 2>/dev/null)
present=()
targets=(tq26b41-flash-cli)
for s in "${suites[@]}"; do
  grep -q "^tq_tests_$s\.exe:\|^tq_tests_$s:" <<<"$known" || continue
  present+=("$s")
  targets+=("tq_tests_$s")
done
suites=("${present[@]}")
ninja -C "$build" -k 0 "${targets[@]}" || echo "cross-windows: some programs did not build" >&2

# A prefix of the build's own; a new one asks for no .NET or HTML engine (nothing here uses
# them, and a machine without a display cannot answer the question).
export WINEDEBUG=-all WINEPREFIX="$PWD/$build/wine" WINEDLLOVERRIDES="mscoree=;mshtml="
wine=$(command -v wine || echo /usr/lib/wine/wine64)
failed=0
summary=()
for s in "${suites[@]}"; do
  exe="$build/bin/tq_tests_$s.exe"
  if [[ ! -f $exe ]]; then
    summary+=("$s: not built")
    failed=1
    continue
  fi
  if "$wine" "$exe" --gtest_brief=1 >"$build/tq_tests_$s.log" 2>&1; then
    skipped=$(tr -d '\r' <"$build/tq_tests_$s.log" | sed -n 's/^\[  SKIPPED \] \([0-9]*\) tests\?\.$/\1/p')
    summary+=("$s: passed (${skipped:-0} skipped)")
  else
    summary+=("$s: FAILED (see $build/tq_tests_$s.log)")
    failed=1
  fi
done

cli="$build/bin/tq26b41-flash-cli.exe"
if [[ -f $cli ]]; then
  # Ctrl-C typed on a terminal, as an operator presses it: wine's console makes it the
  # console's Ctrl-C event.
  if python3 tests/windows/ctrl_c_in_terminal.py "$wine" "$cli" "$build" >"$build/ctrl-c.log" 2>&1; then
    summary+=("Ctrl-C in a terminal: aborted, calibration kept")
  else
    summary+=("Ctrl-C in a terminal: FAILED (see $build/ctrl-c.log)")
    failed=1
  fi
  # The ZIP, and the example its README gives, run from where it was unpacked.
  rm -f "$build"/tq26b41-flash-*-windows-x86_64.zip
  unpacked="$build/zip-check"
  rm -rf "$unpacked"
  if (cd "$build" && cpack -G ZIP >cpack.log 2>&1) && zip=$(ls "$build"/tq26b41-flash-*-windows-x86_64.zip) &&
    mkdir -p "$unpacked" && (cd "$unpacked" && unzip -q "$OLDPWD/$zip") &&
    (cd "$unpacked"/tq26b41-flash-*/ &&
      "$wine" 'bin\tq26b41-flash-cli.exe' download 'share\tq26b41-flash\example-firmware.hex' \
        --simulate ext --yes --verify) >"$build/zip-check.log" 2>&1 &&
    tr -d '\r' <"$build/zip-check.log" | grep -qx "Download Success."; then
    summary+=("ZIP: $(basename "$zip") ($(du -k "$zip" | cut -f1) KiB), its example: Download Success.")
  else
    summary+=("ZIP: FAILED (see $build/cpack.log and $build/zip-check.log)")
    failed=1
  fi
else
  summary+=("tq26b41-flash-cli.exe: not built")
  failed=1
fi
printf '%s\n' "${summary[@]}"
exit "$failed"
