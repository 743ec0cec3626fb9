#!/usr/bin/env python3
"""normalise_zip.py ZIP: rewrites ZIP in place so that the same files give the
same bytes: members in the order of their names, each with the time that
SOURCE_DATE_EPOCH gives (or the one it has), no extra fields, modes 0755 for
folders and programs and 0644 for the rest, deflated at level 9."""
import os
import sys
import time
import zipfile


def main(path):
    epoch = os.environ.get("SOURCE_DATE_EPOCH")
    with zipfile.ZipFile(path) as source:
        members = [(info, source.read(info)) for info in source.infolist()]
    members.sort(key=lambda member: member[0].filename)
    temporary = path + ".part"
    with zipfile.ZipFile(temporary, "w") as target:
        for info, data in members:
            when = time.gmtime(int(epoch))[:6] if epoch else info.date_time
            # A zip's times go back no further than 1980.
            when = max(when, (1980, 1, 1, 0, 0, 0))
            entry = zipfile.ZipInfo(info.filename, date_time=when)
            entry.create_system = 3
            folder = info.filename.endswith("/")
            program = folder or info.filename.lower().endswith((".exe", ".dll"))
            mode = 0o40755 if folder else (0o100755 if program else 0o100644)
            entry.external_attr = (mode << 16) | (0x10 if folder else 0)
            entry.compress_type = zipfile.ZIP_STORED if folder else zipfile.ZIP_DEFLATED
            target.writestr(entry, data, compresslevel=9)
    os.replace(temporary, path)


if __name__ == "__main__":
    if len(sys.argv) != 2:
        sys.exit("usage: normalise_zip.py ZIP")
    main(sys.argv[1])
