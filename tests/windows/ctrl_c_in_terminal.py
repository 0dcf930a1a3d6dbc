#!/usr/bin/env python3
"""Ctrl-C typed on a terminal during a download of the Windows command line under wine.

Runs `tq26b41-flash-cli.exe download` on a simulated burner kept in a flash file, in a
pseudo-terminal (wine's console takes Ctrl-C from it as the console's Ctrl-C event), types
Ctrl-C once the write's progress has begun, and checks that the download was aborted (exit
status 5, "F/W Update Abort.") and that the chip's calibration block is what it was.

    ctrl_c_in_terminal.py WINE CLI.exe BUILD_DIR
"""
import os
import pty
import re
import select
import sys
import time

FACTORY_CP = bytes.fromhex("112233445566778099AABBCC")
ESCAPES = re.compile(rb"\x1b\[[0-9;?]*[A-Za-z]")


def main():
    wine, cli, build = sys.argv[1:4]
    flash = os.path.join(build, "ctrl-c.flash")
    if os.path.exists(flash):
        os.remove(flash)
    argv = [wine, cli, "download", "data/example-firmware.hex", "--simulate", "ext:" + flash, "--yes"]
    pid, fd = pty.fork()
    if pid == 0:
        os.execvp(argv[0], argv)
    out = b""
    typed = False
    start = time.time()
    while time.time() - start < 120:
        ready, _, _ = select.select([fd], [], [], 0.2)
        if ready:
            try:
                data = os.read(fd, 4096)
            except OSError:
                break
            if not data:
                break
            out += data
        if not typed and re.search(rb"Write \[[#.]*\] +[1-9][0-9]?%", ESCAPES.sub(b"", out)):
            os.write(fd, b"\x03")
            typed = True
    else:
        os.kill(pid, 9)
    _, status = os.waitpid(pid, 0)
    shown = ESCAPES.sub(b"", out).decode(errors="replace").replace("\r", "")
    print(shown[-3000:])
    code = os.waitstatus_to_exitcode(status)
    with open(flash, "rb") as f:
        f.seek(0xFFC4)
        cp = f.read(12)
    problems = []
    if not typed:
        problems.append("the write's progress never showed: Ctrl-C was not typed")
    if code != 5:
        problems.append(f"exit status {code}, not 5")
    if "F/W Update Abort." not in shown:
        problems.append('no "F/W Update Abort."')
    if cp != FACTORY_CP:
        problems.append(f"calibration block {cp.hex(' ')}, not {FACTORY_CP.hex(' ')}")
    for p in problems:
        print("ctrl_c_in_terminal:", p, file=sys.stderr)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
