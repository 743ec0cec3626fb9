#!/usr/bin/env python3
"""Checks what Sorvin.rc puts into the program: compiles it with the resource
compiler (the same include path as the program's build) and reads the
compiled resources back.

    python3 resources/check_resources.py [--windres x86_64-w64-mingw32-windres]

It checks the icon group MAINICON (256, 48, 32, 24 and 16 pixels, 32 bits per
pixel, in step with make_icon.py), the version record (1.0.0.0, English US,
code page 1252, no other strings), the manifest (common controls 6.0.0.0,
asInvoker, no density awareness) and the embedded window layout. Exits non-zero
with one line per fault. Standard library only.
"""

import argparse
import struct
import subprocess
import sys
import tempfile
from pathlib import Path

HERE = Path(__file__).resolve().parent
ROOT = HERE.parent
RT_ICON, RT_RCDATA, RT_GROUP_ICON, RT_VERSION, RT_MANIFEST = 3, 10, 14, 16, 24

sys.dont_write_bytecode = True  # leave no cache next to the sources
sys.path.insert(0, str(HERE))
import make_icon  # noqa: E402


def read_id(data, at):
    """A type or name in a resource header: a number or a string."""
    if struct.unpack_from("<H", data, at)[0] == 0xFFFF:
        return struct.unpack_from("<H", data, at + 2)[0], at + 4
    end = at
    while struct.unpack_from("<H", data, end)[0] != 0:
        end += 2
    return data[at:end].decode("utf-16-le"), end + 2


def read_res(data):
    """{(type, name): (language, bytes)} from a compiled .res file."""
    resources, at = {}, 0
    while at < len(data):
        size, header = struct.unpack_from("<II", data, at)
        kind, pos = read_id(data, at + 8)
        name, pos = read_id(data, pos)
        pos = (pos + 3) & ~3
        language = struct.unpack_from("<IHH", data, pos)[2]
        body = data[at + header:at + header + size]
        if size:
            resources[(kind, name)] = (language, body)
        at = (at + header + size + 3) & ~3
    return resources


def version_tree(data, at=0):
    """One node of a version record: (key, value bytes, children)."""
    length, value_length, kind = struct.unpack_from("<HHH", data, at)
    key, pos = read_id(data, at + 6)
    pos = (pos + 3) & ~3
    value_size = value_length * 2 if kind == 1 else value_length
    value = data[pos:pos + value_size]
    pos = (pos + value_size + 3) & ~3
    children = []
    while pos < at + length:
        child, size = version_tree(data, pos)
        children.append(child)
        pos = (pos + size + 3) & ~3
    return (key, value, children), length


def check_icons(res, faults):
    group = res.get((RT_GROUP_ICON, "MAINICON"))
    if not group:
        return faults.append("no icon group MAINICON")
    data = group[1]
    count = struct.unpack_from("<HHH", data)[2]
    sizes = []
    for i in range(count):
        width, _, _, _, _, bits, _, ident = struct.unpack_from("<BBBBHHIH", data, 6 + 14 * i)
        size = width or 256
        sizes.append(size)
        if bits != 32:
            faults.append(f"icon {size}: {bits} bits per pixel")
        image = res.get((RT_ICON, ident), (0, b""))[1]
        if size == 256:
            if not image.startswith(b"\x89PNG"):
                faults.append("icon 256: not a PNG image")
        elif image[:4] != struct.pack("<I", 40) or struct.unpack_from("<iiHH", image, 4) != (
                size, 2 * size, 1, 32):
            faults.append(f"icon {size}: not a {size}-pixel 32-bit DIB")
    if sorted(sizes) != sorted(make_icon.SIZES):
        faults.append(f"icon sizes {sizes}, expected {list(make_icon.SIZES)}")
    if (HERE / "MAINICON.ico").read_bytes() != make_icon.build():
        faults.append("MAINICON.ico is stale: run python3 resources/make_icon.py")


def check_version(res, faults):
    record = res.get((RT_VERSION, 1))
    if not record:
        return faults.append("no version record with id 1")
    (key, fixed, children), _ = version_tree(record[1])
    numbers = struct.unpack_from("<IIIIII", fixed)
    if key != "VS_VERSION_INFO" or numbers[0] != 0xFEEF04BD:
        faults.append("version record: no fixed file information")
    elif numbers[2:6] != (0x10000, 0, 0x10000, 0):
        faults.append(f"version record: file/product version {numbers[2:6]}, expected 1.0.0.0")
    blocks = {child[0]: child for child in children}
    tables = blocks.get("StringFileInfo", ("", b"", []))[2]
    if [t[0] for t in tables] != ["040904E4"]:
        faults.append(f"version record: string tables {[t[0] for t in tables]}, expected 040904E4")
    else:
        strings = {k: v.decode("utf-16-le").rstrip("\0") for k, v, _ in tables[0][2]}
        if strings != {"FileVersion": "1.0.0.0", "ProductVersion": "1.0.0.0"}:
            faults.append(f"version record: strings {strings}")
    variables = blocks.get("VarFileInfo", ("", b"", []))[2]
    if [(k, v) for k, v, _ in variables] != [("Translation", struct.pack("<HH", 0x0409, 1252))]:
        faults.append("version record: translation is not 0x0409, 1252")


def check_manifest(res, faults):
    manifest = res.get((RT_MANIFEST, 1))
    if not manifest:
        return faults.append("no manifest (type 24, id 1)")
    text = manifest[1].decode("utf-8")
    for needed in ('name="Microsoft.Windows.Common-Controls"', 'version="6.0.0.0"',
                   'publicKeyToken="6595b64144ccf1df"', 'level="asInvoker"', 'uiAccess="false"'):
        if needed not in text:
            faults.append(f"manifest: no {needed}")
    if "dpiaware" in text.lower():
        faults.append("manifest: declares density awareness")


def check_layout(res, faults):
    layout = res.get((RT_RCDATA, "TFORM1"))
    expected = (ROOT / "window" / "Unit1.layout").read_bytes()
    if not layout:
        faults.append("no RCDATA TFORM1")
    elif layout[1] != expected:
        faults.append("RCDATA TFORM1 differs from window/Unit1.layout")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--windres", default="x86_64-w64-mingw32-windres")
    args = parser.parse_args()
    with tempfile.TemporaryDirectory() as work:
        out = Path(work) / "Sorvin.res"
        subprocess.run([args.windres, "-O", "res", "-I", str(HERE), "-I", str(ROOT / "window"),
                        str(HERE / "Sorvin.rc"), str(out)], check=True)
        res = read_res(out.read_bytes())
    faults = []
    for check in (check_icons, check_version, check_manifest, check_layout):
        check(res, faults)
    for fault in faults:
        print(f"check_resources: {fault}")
    if faults:
        sys.exit(1)
    print("check_resources: icon, version record, manifest and layout as expected")


if __name__ == "__main__":
    main()
