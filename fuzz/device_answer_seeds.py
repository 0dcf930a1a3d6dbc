#!/usr/bin/env python3
"""Writes the seed inputs of fuzz_device_answers into fuzz/corpus/device_answers.

The layout of an input is described at the top of fuzz_device_answers.cpp; keep the two in
step.  Run it again after changing that layout: python3 fuzz/device_answer_seeds.py
"""
import pathlib
import struct

INIT, ERASE, WRITE, READ, RESTART = range(5)  # the command picks of the target
BURNER, BOOT_LOADER, PRODUCT, NO_ENTRY = 0, 1, 2, 7


def u16(v):
    return struct.pack("<H", v)


def clock(ms=1000):
    return struct.pack("<I", ms)


def setup(feature=False, init=False, fillers=0, entry=BURNER, no_device=False):
    return bytes([int(feature) | int(init) << 1 | fillers << 2 | entry << 4 | int(no_device) << 7])


def request(report_id, command, address, length, parameter=0, data=b""):
    return bytes([report_id, command]) + u16(address) + bytes([length, parameter, len(data)]) + data


def report_answer(kind=0, delay=2, echo=True, report_id=None, status=0, patches=(),
                  keep_checksum=False, length=None):
    """One scheduled item of a report device: an answer (kind 0-4 own, 5 foreign)."""
    flags = int(echo) | int(report_id is not None) << 1 | int(bool(patches)) << 2
    flags |= int(keep_checksum) << 3
    out = bytes([kind, delay, flags])
    if report_id is not None:
        out += bytes([report_id])
    out += bytes([status])
    if patches:
        out += bytes([len(patches)]) + b"".join(bytes(p) for p in patches)
    out += bytes([1, length]) if length is not None else bytes([0])
    return out


def report_event(unplug, delay=1):
    return bytes([6 if unplug else 7, delay])


def on_output(*items):
    return bytes([len(items)]) + b"".join(items)


def get_feature(fail=False, leave=False, short=None, status=0, echo=True, patches=()):
    how = int(fail) | int(leave) << 1 | int(short is not None) << 2
    out = bytes([how])
    if short is not None:
        out += bytes([short])
    if fail or leave:
        return out
    flags = int(echo) | int(bool(patches)) << 2
    out += bytes([flags, status])
    if patches:
        out += bytes([len(patches)]) + b"".join(bytes(p) for p in patches)
    return out


DATA57 = bytes(range(0x40, 0x40 + 57))
DATA128 = bytes((i * 7) & 0xFF for i in range(128))

SEEDS = {
    # A burner that echoes a write at once.
    "ext-write-good.bin": clock() + setup() + request(5, WRITE, 0x8000, 57, data=DATA57)
    + on_output(report_answer()),
    # A read with two fillers; the data comes in the answer, the fillers get none.
    "ext-read-two-fillers.bin": clock() + setup(fillers=2) + request(5, READ, 0x9000, 16)
    + on_output(report_answer(patches=[(6, 0x11), (7, 0x22), (21, 0x33)]))
    + on_output() + on_output(),
    # No answer: the wait runs into its deadline, across the wrap of the clock.
    "ext-no-answer-clock-wraps.bin": clock(0xFFFFF800) + setup() + request(5, ERASE, 0xF000, 0)
    + on_output(),
    # Several reports per request: a wrong report id, a short one, then the good one; next
    # another checked-out device's answer before the active device's.
    "ext-several-reports.bin": clock() + setup() + request(5, WRITE, 0x8039, 57, data=DATA57)
    + on_output(report_answer(delay=1, report_id=9), report_answer(delay=2, length=40),
                report_answer(delay=3))
    + setup() + request(5, READ, 0x8000, 57)
    + on_output(report_answer(kind=5, delay=1), report_answer(delay=2)),
    # A status the tool does not know, a bad checksum, and an answer after the deadline.
    "ext-bad-then-late.bin": clock() + setup() + request(5, INIT, 0, 0, parameter=0xC0)
    + on_output(report_answer(status=7)) + setup() + request(5, READ, 0xFFC4, 12)
    + on_output(report_answer(keep_checksum=True, patches=[(5, 13)]))
    + setup() + request(5, READ, 0x8000, 1) + on_output(report_answer(delay=250)),
    # The filler calibration's timed reads: answered, stored nowhere.
    "ext-init-timed-read.bin": clock() + setup(init=True, fillers=1)
    + request(5, READ, 0x8000, 1) + on_output(report_answer(delay=0)) + on_output(),
    # The device leaves while the request waits; then the application closes.
    "ext-unplug-then-close.bin": clock() + setup() + request(5, WRITE, 0x8000, 57, data=DATA57)
    + on_output(report_event(True)) + setup() + request(5, READ, 0x8000, 57)
    + on_output(report_event(False), report_answer(delay=5)),
    # A boot loader write: one failed read, one that leaves the buffer alone, then the answer.
    "feature-write-good.bin": clock() + setup(feature=True, entry=BOOT_LOADER)
    + request(5, WRITE, 0x7400, 128, data=DATA128) + b"\x00"
    + get_feature(fail=True) + get_feature(leave=True) + get_feature(),
    # A page erase the device refuses three times first; its answer is short.
    "feature-erase-refused.bin": clock() + setup(feature=True, entry=BOOT_LOADER)
    + request(5, ERASE, 0x8000, 0, data=b"\x08") + b"\x01\x01\x01\x00"
    + get_feature(short=70),
    # A read of the product, then a restart it refuses (sent once all the same).
    "feature-read-then-restart.bin": clock() + setup(feature=True, entry=PRODUCT)
    + request(5, READ, 0x9000, 128) + b"\x00" + get_feature(patches=[(6, 0xAB), (133, 0xCD)])
    + setup(feature=True, entry=PRODUCT) + request(5, RESTART, 0, 0) + b"\x01",
    # No active row and no device.
    "no-entry-no-device.bin": clock() + setup(entry=NO_ENTRY) + request(5, WRITE, 0x8000, 57)
    + on_output(report_answer()) + setup(feature=True, no_device=True)
    + request(5, READ, 0x8000, 8),
}


def main():
    out = pathlib.Path(__file__).resolve().parent / "corpus" / "device_answers"
    out.mkdir(parents=True, exist_ok=True)
    for name, data in SEEDS.items():
        (out / name).write_bytes(data)


if __name__ == "__main__":
    main()
