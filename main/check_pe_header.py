#!/usr/bin/env python3
"""Reads the PE header of a built program and checks that it is a 64-bit
GUI program whose operating-system and subsystem versions are the lowest
Windows it supports (given as MAJOR.MINOR).

Usage: check_pe_header.py PROGRAM.exe MAJOR.MINOR
"""
import struct
import sys

GUI_SUBSYSTEM = 2
PE32_PLUS = 0x20B


def read_header(path):
    with open(path, "rb") as f:
        data = f.read(4096)
    if data[:2] != b"MZ":
        raise SystemExit(f"{path}: not an executable")
    (pe,) = struct.unpack_from("<I", data, 0x3C)
    if data[pe:pe + 4] != b"PE\0\0":
        raise SystemExit(f"{path}: no PE signature")
    opt = pe + 24
    (magic,) = struct.unpack_from("<H", data, opt)
    os_major, os_minor = struct.unpack_from("<HH", data, opt + 40)
    sub_major, sub_minor = struct.unpack_from("<HH", data, opt + 48)
    (subsystem,) = struct.unpack_from("<H", data, opt + 68)
    return {
        "magic": magic,
        "os": (os_major, os_minor),
        "subsystem version": (sub_major, sub_minor),
        "subsystem": subsystem,
    }


def main():
    path, version = sys.argv[1], sys.argv[2]
    want = tuple(int(part) for part in version.split("."))
    header = read_header(path)
    expected = {
        "magic": PE32_PLUS,
        "os": want,
        "subsystem version": want,
        "subsystem": GUI_SUBSYSTEM,
    }
    wrong = [f"{key}: {header[key]} (want {value})"
             for key, value in expected.items() if header[key] != value]
    for line in wrong:
        print(f"{path}: {line}")
    if wrong:
        return 1
    print(f"{path}: GUI program for Windows {version} and later")
    return 0


if __name__ == "__main__":
    sys.exit(main())
