"""Writes the wheel of the Python package sorvin with the C library inside it,
with the standard library only (no build backend, no network):

    build_wheel.py --library build/linux/lib/libsorvin.so.1 --version 1.0.0 \
                   --tag py3-none-linux_x86_64 --out build/linux/python/dist

It prints the wheel's path. The same inputs give the same bytes: every entry
has one fixed time and mode, in one order."""

import argparse
import base64
import hashlib
import os
import sys
import zipfile

HERE = os.path.dirname(os.path.abspath(__file__))
PACKAGE = os.path.join(HERE, "sorvin")
FIXED_TIME = (1980, 1, 1, 0, 0, 0)

METADATA = """Metadata-Version: 2.1
Name: sorvin
Version: {version}
Summary: The device link of Sorvin: one measuring device over TCP port 55000
License: MIT
Requires-Python: >=3.7

The device link of Sorvin for Python, on its C library through ctypes:

    with sorvin.Device("127.0.0.1") as device:
        print(device.measure())
"""

WHEEL = """Wheel-Version: 1.0
Generator: sorvin build_wheel.py
Root-Is-Purelib: false
Tag: {tag}
"""


def record_line(name, data):
    digest = base64.urlsafe_b64encode(hashlib.sha256(data).digest()).rstrip(b"=").decode()
    return "%s,sha256=%s,%d" % (name, digest, len(data))


def add(archive, name, data, executable=False):
    info = zipfile.ZipInfo(name, FIXED_TIME)
    info.compress_type = zipfile.ZIP_DEFLATED
    info.external_attr = (0o755 if executable else 0o644) << 16
    archive.writestr(info, data)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--library", required=True, help="sorvin.dll or libsorvin.so.N")
    parser.add_argument("--version", required=True)
    parser.add_argument("--tag", required=True, help="python-abi-platform, as py3-none-win_amd64")
    parser.add_argument("--out", required=True, help="the folder for the wheel")
    options = parser.parse_args()

    files = []
    for name in ("__init__.py", "py.typed"):
        with open(os.path.join(PACKAGE, name), "rb") as source:
            files.append(("sorvin/" + name, source.read(), False))
    with open(options.library, "rb") as library:
        files.append(("sorvin/" + os.path.basename(options.library), library.read(), True))
    info = "sorvin-%s.dist-info/" % options.version
    files.append((info + "METADATA", METADATA.format(version=options.version).encode(), False))
    files.append((info + "WHEEL", WHEEL.format(tag=options.tag).encode(), False))
    record = "".join(record_line(name, data) + "\n" for name, data, _ in files)
    record += info + "RECORD,,\n"

    os.makedirs(options.out, exist_ok=True)
    path = os.path.join(options.out, "sorvin-%s-%s.whl" % (options.version, options.tag))
    with zipfile.ZipFile(path + ".part", "w") as archive:
        for name, data, executable in files:
            add(archive, name, data, executable)
        add(archive, info + "RECORD", record.encode())
    os.replace(path + ".part", path)
    print(path)
    return 0


if __name__ == "__main__":
    sys.exit(main())
