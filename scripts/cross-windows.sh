#!/usr/bin/env bash
# Cross-builds the core layers and their tests for Windows (cmake/mingw-w64-x86_64.cmake) in
# build-windows (or $TQ_WINDOWS_BUILD) and runs each test program under wine; prints a summary and fails when a test
# program does.
set -uo pipefail
cd "$(dirname "$0")/.."
build=${TQ_WINDOWS_BUILD:-build-windows}  # another folder for a second build beside it
suites=(platform image app hid hid_windows link flash sim)

cmake -S . -B "$build" -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake >/dev/null ||
  exit 1
# A suite whose folder has no tests yet is left out.
known=$(ninja -C "$build" -t targets all 2>/dev/null)
present=()
targets=()
for s in "${suites[@]}"; do
  grep -q "^tq_tests_$s\.exe:\|^tq_tests_$s:" <<<"$known" || continue
  present+=("$s")
  targets+=("tq_tests_$s")
done
suites=("${present[@]}")
ninja -C "$build" -k 0 "${targets[@]}" || echo "cross-windows: some test programs did not build" >&2

export WINEDEBUG=-all WINEPREFIX="$PWD/$build/wine"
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
printf '%s\n' "${summary[@]}"
exit "$failed"
