"""The programs' Debian package as CPack makes it of this build: its files, its
control data, lintian's verdict, and its programs run from `dpkg -x` into a
temporary folder (the machine's own packages stay untouched)."""
import gzip
import pathlib
import subprocess
import tempfile
import unittest

from releasesupport import VERSION, Simulator, address, make_debian_packages, run


class DebianPackage(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.folder = tempfile.TemporaryDirectory(prefix="sorvin-deb-")
        out = pathlib.Path(cls.folder.name)
        (cls.package,) = (path for name, path in make_debian_packages(out / "packages").items()
                          if name.startswith("sorvin_"))
        cls.root = out / "root"
        subprocess.run(["dpkg-deb", "-x", str(cls.package), str(cls.root)], check=True)

    @classmethod
    def tearDownClass(cls):
        cls.folder.cleanup()

    def test_file_name_and_control_carry_the_version(self):
        self.assertEqual(self.package.name, f"sorvin_{VERSION}_amd64.deb")
        fields = dict(line.split(": ", 1) for line in run(
            ["dpkg-deb", "-f", str(self.package)]).stdout.splitlines() if ": " in line)
        self.assertEqual(fields["Package"], "sorvin")
        self.assertEqual(fields["Version"], VERSION)
        self.assertEqual(fields["Architecture"], "amd64")
        self.assertIn("libc6", fields["Depends"])

    def test_holds_the_programs_their_manual_pages_and_the_documents(self):
        files = sorted(str(path.relative_to(self.root)) for path in self.root.rglob("*")
                       if not path.is_dir())
        self.assertEqual(files, sorted([
            "usr/bin/device_sim", "usr/bin/sorvin-cli",
            "usr/share/man/man1/device_sim.1.gz", "usr/share/man/man1/sorvin-cli.1.gz",
            "usr/share/doc/sorvin/copyright", "usr/share/doc/sorvin/changelog.gz",
            "usr/share/doc/sorvin/README.md",
            *(f"usr/share/doc/sorvin/docs/{name}" for name in [
                "cli.md", "install.md", "protocol.md", "windows.md", "screenshot.png",
                "plot.png", "timeline.svg"])]))
        page = gzip.decompress((self.root / "usr/share/man/man1/sorvin-cli.1.gz").read_bytes())
        self.assertIn(b".TH SORVIN-CLI", page)
        self.assertIn(VERSION.encode(), page)
        self.assertIn(b"\\-\\-count", page)
        changelog = gzip.decompress((self.root / "usr/share/doc/sorvin/changelog.gz").read_bytes())
        self.assertTrue(changelog.startswith(f"sorvin ({VERSION})".encode()), changelog[:80])

    def test_lintian_finds_no_error(self):
        checked = run(["lintian", "--fail-on", "error", str(self.package)], timeout=300)
        self.assertEqual(checked.returncode, 0, checked.stdout + checked.stderr)
        self.assertNotIn("E: ", checked.stdout)

    def test_the_unpacked_programs_tell_their_version_and_measure(self):
        cli = str(self.root / "usr/bin/sorvin-cli")
        sim = str(self.root / "usr/bin/device_sim")
        self.assertEqual(run([cli, "--version"]).stdout, f"sorvin-cli {VERSION}\n")
        self.assertEqual(run([sim, "--version"]).stdout, f"device_sim {VERSION}\n")
        simulator = Simulator([sim], address(0)).started()
        try:
            measured = run([cli, "measure", address(0)], timeout=60)
        finally:
            simulator.stop()
        self.assertEqual(measured.returncode, 0, measured.stderr)
        float(measured.stdout.strip())


if __name__ == "__main__":
    unittest.main()
