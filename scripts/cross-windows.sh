#!/usr/bin/env bash
# The Windows build: cross-builds the command line and the test programs with MinGW-w64
# (cmake/mingw-w64-x86_64.cmake, warnings as errors) in build-windows (or $TQ_WINDOWS_BUILD),
# runs each test program under wine, presses Ctrl-C in a terminal during a download, and makes
# the ZIP (cpack -G ZIP) and runs the example from it.  With the libraries scripts/windows-deps.sh
# built (its cache), also the window and the records store, their tests under wine, and Qt's
# DLLs in the ZIP; without them the command line alone, and a check that the records store
# compiles for Windows.  Prints a summary and fails when any of it does.
set -uo pipefail
cd "$(dirname "$0")/.."
build=${TQ_WINDOWS_BUILD:-build-windows}
suites=(platform image app hid hid_windows link flash sim session report cli)

launcher=()
if command -v ccache >/dev/null; then launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache); fi
# The window's suites under wine: all but CloseTest and JobTest, which are not built for
# Windows (POSIX signals and processes).
gui_suites=()
if deps=$(bash scripts/windows-deps.sh --where 2>/dev/null); then
  echo "cross-windows: with the libraries of scripts/windows-deps.sh: the window and the records store"
  suites+=(records)
  gui_suites=(WindowTest PortsTest PumpTest StartUpTest DownloadTest RunViewTest DeviceAccessTest
    DefaultFileTest)
  with=(-DTQ_WINDOWS_DEPS="$deps" -DTQ_RECORDS=ON)
else
  echo "cross-windows: no libraries of scripts/windows-deps.sh: the command line alone, without records"
  deps=""
  with=(-DTQ_WINDOWS_DEPS= -DTQ_RECORDS=OFF)
fi
# Another folder of libraries than the build's (or none now): what CMake found in the old one
# is forgotten.
cache="$build/CMakeCache.txt"
if [[ -f $cache ]]; then
  recorded=$(sed -n 's/^TQ_WINDOWS_DEPS:[A-Z]*=//p' "$cache")
  if [[ $recorded != "$deps" ]] ||
    { [[ -n $deps ]] && grep -vF "$deps" "$cache" | grep -qF "$(dirname "$deps")/"; }; then
    rm -f "$cache"
  fi
fi
cmake -S . -B "$build" -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake \
  -DTQ_WERROR=ON "${with[@]}" "${launcher[@]}" >/dev/null || exit 1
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
if ((${#gui_suites[@]})); then targets+=(tq26b41-flash tq_tests_gui); fi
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

for s in "${gui_suites[@]}"; do
  exe="$build/bin/tq_tests_gui.exe"
  log="$build/tq_tests_gui_$s.log"
  rm -f "$log"
  # Qt Test writes its results to the file (wine gives its console output to no pipe); the
  # test program chooses the offscreen platform itself (wine passes on no QT_ variable).
  if [[ -f $exe ]] && timeout 300 "$wine" "$exe" "$s" -o "$log,txt" >/dev/null 2>&1; then
    summary+=("gui $s: passed")
  else
    summary+=("gui $s: FAILED (see $log)")
    failed=1
  fi
done

# Without the libraries the records store is left out (no MinGW SQLite, libpq, zstd or
# utf8proc), but a Windows build with them turns it on: its sources must compile for Windows,
# checked against the host's headers of those C libraries (their declarations are the same on
# every system).
headers="$build/records-headers"
mkdir -p "$headers"
cp /usr/include/sqlite3.h /usr/include/zstd.h /usr/include/zstd_errors.h \
  /usr/include/postgresql/libpq-fe.h /usr/include/postgresql/postgres_ext.h \
  /usr/include/postgresql/pg_config_ext.h /usr/include/utf8proc.h "$headers"/
records_failed=()
: >"$build/records-compile.log"
for source in src/records/*.cpp; do
  [[ -n $deps ]] && break
  [[ $source == */without_store.cpp ]] && continue
  x86_64-w64-mingw32-g++-posix -std=c++20 -Wall -Wextra -Werror -D__USE_MINGW_ANSI_STDIO=1 \
    -Isrc -isystem "$headers" -fsyntax-only "$source" >>"$build/records-compile.log" 2>&1 ||
    records_failed+=("$source")
done
if [[ -n $deps ]]; then
  summary+=("records store: built")
elif ((${#records_failed[@]} == 0)); then
  summary+=("records store: compiles for Windows")
else
  summary+=("records store: ${records_failed[*]} do not compile for Windows (see $build/records-compile.log)")
  failed=1
fi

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
    tr -d '\r' <"$build/zip-check.log" | grep -qx "Download Success." &&
    { [[ -z $deps ]] || unzip -l "$zip" | grep -q 'bin/platforms/qwindows\.dll'; }; then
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
