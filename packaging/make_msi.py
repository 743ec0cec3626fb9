#!/usr/bin/env python3
"""make_msi.py --stage DIR --version V --commit C --output FILE.msi

Builds the Windows installer with wixl from packaging/Sorvin.wxs and a
fragment that lists every file of DIR (a Windows install tree: `cmake
--install` of the Windows build), which wixl reads from there. Each file is a component of its own whose
GUID comes from its path, so that a later version replaces the same
components; the product code comes from the version, the package code from
the version and the commit. The cabinet's file times come from
SOURCE_DATE_EPOCH when it is set."""
import argparse
import os
import pathlib
import re
import struct
import subprocess
import sys
import tempfile
import uuid
from xml.sax.saxutils import quoteattr

HERE = pathlib.Path(__file__).resolve().parent
# The namespace of every GUID made here (uuid5 of a name in it).
NAMESPACE = uuid.UUID("3f0d7f5e-2c5c-4c1f-9a55-6b7c3c8a1e21")


def guid(name):
    return str(uuid.uuid5(NAMESPACE, name)).upper()


def ident(prefix, relative):
    return prefix + "_" + re.sub(r"[^A-Za-z0-9_]", "_", relative)[:60] + "_" + guid(relative)[:8]


def fragment(stage):
    lines = ['<?xml version="1.0" encoding="utf-8"?>',
             '<Wix xmlns="http://schemas.microsoft.com/wix/2006/wi"><Fragment>']
    components = []

    def folder(path, relative, indent):
        for entry in sorted(path.iterdir(), key=lambda p: p.name):
            rel = f"{relative}/{entry.name}" if relative else entry.name
            if entry.is_dir():
                lines.append(f'{indent}<Directory Id="{ident("D", rel)}" Name={quoteattr(entry.name)}>')
                folder(entry, rel, indent + "  ")
                lines.append(f"{indent}</Directory>")
            else:
                component = ident("C", rel)
                components.append(component)
                lines.append(f'{indent}<Component Id="{component}" Guid="{guid("file " + rel)}" Win64="yes">'
                             f'<File Id="{ident("F", rel)}" Name={quoteattr(entry.name)} '
                             f'Source={quoteattr(rel)} KeyPath="yes"/></Component>')

    lines.append('<DirectoryRef Id="INSTALLDIR">')
    folder(stage, "", "  ")
    lines.append("</DirectoryRef>")
    lines.append('<ComponentGroup Id="Files">')
    lines += [f'  <ComponentRef Id="{c}"/>' for c in components]
    lines.append("</ComponentGroup></Fragment></Wix>")
    return "\n".join(lines) + "\n"


# The summary information's property set: its format id, and the ids and
# types of the properties set here.
SUMMARY_FORMAT = uuid.UUID("f29f85e0-4ff9-1068-ab91-08002b27b3d9").bytes_le
PID_REVISION, PID_CREATED, PID_SAVED = 9, 12, 13
VT_LPSTR, VT_FILETIME = 0x1E, 0x40


def set_summary(msi, package_code, epoch):
    """Writes the package code and, given epoch, the creation and save times
    into the summary information, in place: wixl draws the package code at
    random and takes the times from the clock. The values keep their sizes,
    so the stream keeps its bytes but those; the stream lies in one piece in
    the file (wixl writes it so; msiinfo reads the values back in the test)."""
    data = bytearray(msi.read_bytes())
    where = data.find(SUMMARY_FORMAT)
    if where < 28 or data.find(SUMMARY_FORMAT, where + 1) != -1:
        sys.exit("make_msi.py: no single summary information in " + str(msi))
    stream = where - 28
    section = stream + struct.unpack_from("<I", data, where + 16)[0]
    count = struct.unpack_from("<I", data, section + 4)[0]
    for index in range(count):
        pid, offset = struct.unpack_from("<II", data, section + 8 + 8 * index)
        value = section + offset
        kind = struct.unpack_from("<I", data, value)[0]
        if pid == PID_REVISION and kind == VT_LPSTR:
            text = ("{" + package_code + "}").encode("ascii") + b"\0"
            if struct.unpack_from("<I", data, value + 4)[0] != len(text):
                sys.exit("make_msi.py: the package code has an unexpected size")
            data[value + 8:value + 8 + len(text)] = text
        elif pid in (PID_CREATED, PID_SAVED) and kind == VT_FILETIME and epoch is not None:
            # 100 ns steps since 1601-01-01.
            struct.pack_into("<Q", data, value + 4, (int(epoch) + 11644473600) * 10_000_000)
    msi.write_bytes(bytes(data))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--stage", required=True, type=pathlib.Path)
    parser.add_argument("--version", required=True)
    parser.add_argument("--commit", required=True)
    parser.add_argument("--output", required=True, type=pathlib.Path)
    args = parser.parse_args()
    stage = args.stage.resolve()
    if not (stage / "Sorvin.exe").is_file():
        sys.exit(f"make_msi.py: {stage} holds no Sorvin.exe")
    epoch = os.environ.get("SOURCE_DATE_EPOCH")
    if epoch:
        for path in [stage, *stage.rglob("*")]:
            os.utime(path, (int(epoch), int(epoch)))
    with tempfile.TemporaryDirectory() as temporary:
        files = pathlib.Path(temporary) / "files.wxs"
        files.write_text(fragment(stage), encoding="utf-8")
        subprocess.run(["wixl", "--arch", "x64",
                        "-D", f"Version={args.version}",
                        "-D", f"ProductCode={guid('product ' + args.version)}",
                        "-D", f"PackageCode={guid('package ' + args.version + ' ' + args.commit)}",
                        "-o", str(args.output.resolve()), str(HERE / "Sorvin.wxs"), str(files)],
                       cwd=stage, check=True)
    set_summary(args.output, guid("package " + args.version + " " + args.commit), epoch)


if __name__ == "__main__":
    main()
