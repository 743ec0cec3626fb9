"""Two runs of scripts/release.sh on the commit checked out, from clones in
two folders (the second with blanks and umlauts in its path), give the same
bytes in every file of the release; the message names each file that
differs and the first byte where it does."""
import os
import pathlib
import subprocess
import tempfile
import unittest

from releasesupport import SOURCE, VERSION


def first_difference(a, b):
    for index, (x, y) in enumerate(zip(a, b)):
        if x != y:
            return index
    return min(len(a), len(b))


class SameBytes(unittest.TestCase):
    def test_two_releases_of_one_commit_are_the_same_bytes(self):
        with tempfile.TemporaryDirectory(prefix="sorvin-same-") as folder:
            folder = pathlib.Path(folder)
            releases = []
            for work in [folder / "first", folder / "zweite Ablage für Bäume"]:
                out = work / "release"
                made = subprocess.run(
                    [str(SOURCE / "scripts/release.sh"), "--commit", "HEAD",
                     "--work", str(work / "work"), "--out", str(out)],
                    capture_output=True, text=True, timeout=1200,
                    env={k: v for k, v in os.environ.items() if not k.startswith("SORVIN_SIGN_")})
                self.assertEqual(made.returncode, 0, made.stdout + made.stderr)
                releases.append(out)
            names = sorted(p.name for p in releases[0].iterdir())
            self.assertEqual(names, sorted(p.name for p in releases[1].iterdir()))
            for name in [f"Sorvin-{VERSION}-win64.zip", f"Sorvin-{VERSION}-x64.msi",
                         f"sorvin_{VERSION}_amd64.deb", f"libsorvin1_{VERSION}_amd64.deb",
                         f"libsorvin-dev_{VERSION}_amd64.deb",
                         f"sorvin-{VERSION}-py3-none-linux_x86_64.whl",
                         f"sorvin-{VERSION}-py3-none-win_amd64.whl", "SHA256SUMS"]:
                self.assertIn(name, names)
            differing = []
            for name in names:
                a = (releases[0] / name).read_bytes()
                b = (releases[1] / name).read_bytes()
                if a != b:
                    differing.append(f"{name}: {len(a)} and {len(b)} bytes, "
                                     f"first difference at {first_difference(a, b)}")
            self.assertEqual(differing, [])


if __name__ == "__main__":
    unittest.main()
