"""The Windows release of this build under Wine: the portable zip unpacked
into a folder whose name has blanks and umlauts, and the MSI in a Wine prefix
of its own, made fresh (install, the Start-menu shortcut's program, the
command-line tool against the simulator, an upgrade, a refused downgrade,
the uninstall). The MSI's programs and the MSI itself are signed with a
certificate made here, and the signatures verified."""
import os
import pathlib
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import unittest
import zipfile

from releasesupport import BUILD, SOURCE, VERSION, Simulator, address, neighbour_versions, run

INSTALLED_WINDOW = os.environ["SORVIN_INSTALLED_WINDOW"]
UNINSTALL_KEY = r"HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall"
# The time the test's packages are made at: 2023-11-14 22:13:20 UTC.
SUMMARY_EPOCH = 1700000000


def windows_path(path):
    return "Z:" + str(path).replace("/", "\\")


def shortcut_target(link):
    """The local path a shell link (.lnk) points at: its LinkInfo's
    LocalBasePath, in Unicode where the link has it."""
    data = link.read_bytes()
    flags = struct.unpack_from("<I", data, 0x14)[0]
    offset = 0x4C
    if flags & 0x1:  # HasLinkTargetIDList
        offset += 2 + struct.unpack_from("<H", data, offset)[0]
    if not flags & 0x2:  # HasLinkInfo
        raise AssertionError(f"{link} has no LinkInfo")
    header_size = struct.unpack_from("<I", data, offset + 4)[0]
    if header_size >= 0x24:
        start = offset + struct.unpack_from("<I", data, offset + 0x1C)[0]
        end = start
        while data[end:end + 2] != b"\0\0":
            end += 2
        return data[start:end].decode("utf-16-le")
    start = offset + struct.unpack_from("<I", data, offset + 0x10)[0]
    return data[start:data.index(b"\0", start)].decode("cp1252")


class Wine:
    """Wine in one prefix; the environment keeps Wine from writing menu
    entries into the user's home."""

    def __init__(self, prefix, home):
        self.env = dict(os.environ, WINEPREFIX=str(prefix), HOME=str(home), WINEDEBUG="-all",
                        WINEDLLOVERRIDES="mscoree=;mshtml=;winemenubuilder.exe=d",
                        LC_ALL="C.UTF-8")
        self.prefix = pathlib.Path(prefix)

    def run(self, *command, timeout=180):
        return run(["wine", *command], timeout=timeout, env=self.env)

    def settle(self):
        subprocess.run(["wineserver", "-w"], env=self.env, timeout=120)

    def uninstall_entries(self):
        """DisplayName and DisplayVersion of each entry named Sorvin in the
        list of installed programs."""
        listed = self.run("reg", "query", UNINSTALL_KEY, "/s").stdout
        entries, current = [], {}
        for line in listed.splitlines():
            if line.startswith("HKEY_"):
                current = {}
                entries.append(current)
            match = re.match(r"\s+(\w+)\s+REG_\w+\s+(.*)$", line)
            if match:
                current[match.group(1)] = match.group(2).strip()
        return [(e.get("DisplayName"), e.get("DisplayVersion"), e.get("Publisher"))
                for e in entries if e.get("DisplayName") == "Sorvin"]

    def has_key(self, key):
        return self.run("reg", "query", key).returncode == 0


def stage(folder):
    """The Windows install tree of this build, stripped."""
    subprocess.run(["cmake", "--install", str(BUILD), "--prefix", str(folder), "--strip"],
                   check=True, capture_output=True)
    return folder


class PortableZip(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.TemporaryDirectory(prefix="sorvin-zip-")
        self.addCleanup(self.folder.cleanup)

    def test_runs_both_programs_from_a_folder_with_blanks_and_umlauts(self):
        out = pathlib.Path(self.folder.name)
        made = run(["cpack", "-G", "ZIP", "--config", str(BUILD / "CPackConfig.cmake"),
                    "-B", str(out / "packages")], timeout=300)
        self.assertEqual(made.returncode, 0, made.stdout + made.stderr)
        package = out / "packages" / f"Sorvin-{VERSION}-win64.zip"
        with zipfile.ZipFile(package) as archive:
            names = archive.namelist()
            self.assertEqual(names, sorted(names))
            top = f"Sorvin-{VERSION}-win64/"
            for name in ["Sorvin.exe", "sorvin-cli.exe", "device_sim.exe", "README.md",
                         "LICENSE.txt", "notices/gcc-runtime-libstdc++-libgcc.txt",
                         "notices/mingw-w64-runtime-and-winpthreads.txt"]:
                self.assertIn(top + name, names)
            notice = archive.read(top + "notices/gcc-runtime-libstdc++-libgcc.txt")
            self.assertIn(b"GCC RUNTIME LIBRARY EXCEPTION", notice.upper())
            place = out / "Mess Geräte Ölfeld"
            archive.extractall(place)
        unpacked = place / top
        home = out / "home"
        home.mkdir()
        wine = Wine(os.environ["SORVIN_WINEPREFIX"], home)
        cli = str(unpacked / "sorvin-cli.exe")
        version = wine.run(cli, "--version")
        self.assertEqual(version.stdout.replace("\r\n", "\n"), f"sorvin-cli {VERSION}\n")
        simulator = Simulator(["wine", str(unpacked / "device_sim.exe")], address(0),
                              env=wine.env).started()
        try:
            measured = wine.run(cli, "measure", address(0))
        finally:
            simulator.stop()
        self.assertEqual(measured.returncode, 0, measured.stderr)
        float(measured.stdout.strip())
        window = wine.run(INSTALLED_WINDOW, windows_path(unpacked / "Sorvin.exe"), "Sorvin")
        self.assertEqual(window.returncode, 0, window.stdout + window.stderr)


class Installer(unittest.TestCase):
    """One fresh prefix through install, upgrade, refused downgrade and
    uninstall: the steps build on each other, so they are one test."""

    @classmethod
    def setUpClass(cls):
        cls.folder = tempfile.TemporaryDirectory(prefix="sorvin-msi-")
        out = pathlib.Path(cls.folder.name)
        cls.out = out
        cls.certificate = cls.make_certificate(out / "certificate")
        env = dict(os.environ, SORVIN_SIGN_CERT=str(cls.certificate / "cert.pem"),
                   SORVIN_SIGN_KEY=str(cls.certificate / "key.pem"))
        cls.sign_env = env
        higher, lower = neighbour_versions(VERSION)
        cls.versions = {"now": VERSION, "higher": higher, "lower": lower}
        cls.packages = {}
        for name, version in cls.versions.items():
            tree = stage(out / f"stage-{name}")
            # The newer package's files differ from the older one's.
            (tree / "README.md").write_text(f"Sorvin {version}\n", encoding="utf-8")
            subprocess.run(["cmake", f"-DDIR={tree}", "-P", str(SOURCE / "cmake/SignFiles.cmake")],
                           check=True, env=env, capture_output=True)
            package = out / f"Sorvin-{version}-x64.msi"
            subprocess.run([sys.executable, str(SOURCE / "packaging/make_msi.py"), "--stage", str(tree),
                            "--version", version, "--commit", "test", "--output", str(package)],
                           check=True, capture_output=True,
                           env=dict(os.environ, SOURCE_DATE_EPOCH=str(SUMMARY_EPOCH)))
            cls.packages[name] = package
        subprocess.run(["cmake", f"-DDIR={out}", "-P", str(SOURCE / "cmake/SignFiles.cmake")],
                       check=True, env=env, capture_output=True)
        prefix = out / "prefix"
        made = run([str(SOURCE / "scripts/wine_prefix.sh")], timeout=300,
                   env=dict(os.environ, SORVIN_WINEPREFIX=str(prefix)))
        if made.returncode != 0:
            raise AssertionError("no fresh Wine prefix:\n" + made.stdout + made.stderr)
        cls.wine = Wine(prefix, out / "home")
        (out / "home").mkdir()

    @classmethod
    def tearDownClass(cls):
        subprocess.run(["wineserver", "-k"], env=cls.wine.env, timeout=60)
        cls.folder.cleanup()

    @staticmethod
    def make_certificate(folder):
        folder.mkdir()
        subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes",
                        "-keyout", str(folder / "key.pem"), "-out", str(folder / "cert.pem"),
                        "-days", "30", "-subj", "/CN=Sorvin release test",
                        "-addext", "extendedKeyUsage=codeSigning"], check=True, capture_output=True)
        return folder

    def verify_signature(self, path):
        checked = run(["osslsigncode", "verify", "-CAfile", str(self.certificate / "cert.pem"),
                       "-in", str(path)])
        self.assertEqual(checked.returncode, 0, f"{path}: {checked.stdout}{checked.stderr}")

    def install(self, name):
        return self.wine.run("msiexec", "/i", windows_path(self.packages[name]), "/qn")

    def installed(self):
        return self.wine.prefix / "drive_c/Program Files/Sorvin"

    def shortcut(self):
        links = [p for p in (self.wine.prefix / "drive_c").rglob("Sorvin.lnk")
                 if "Start Menu" in str(p)]
        return links

    def test_summary_carries_the_package_code_and_times_it_was_given(self):
        # Package codes differ between versions and are the same for the same
        # version and commit; wixl itself draws one at random.
        codes = set()
        for name in ["now", "higher"]:
            summary = run(["msiinfo", "suminfo", str(self.packages[name])],
                          env=dict(os.environ, TZ="UTC")).stdout
            self.assertIn("Created: Tue Nov 14 22:13:20 2023", summary)
            self.assertIn("Last saved: Tue Nov 14 22:13:20 2023", summary)
            self.assertIn(f"Subject: Sorvin {self.versions[name]}", summary)
            code = re.search(r"Revision number \(UUID\): (\{[0-9A-F-]{36}\})", summary)
            self.assertIsNotNone(code, summary)
            codes.add(code.group(1))
        self.assertEqual(len(codes), 2)
        made = []
        for name in ["again-1.msi", "again-2.msi"]:
            subprocess.run([sys.executable, str(SOURCE / "packaging/make_msi.py"), "--stage",
                            str(self.out / "stage-now"), "--version", VERSION, "--commit", "test",
                            "--output", str(self.out / name)], check=True, capture_output=True,
                           env=dict(os.environ, SOURCE_DATE_EPOCH=str(SUMMARY_EPOCH)))
            made.append((self.out / name).read_bytes())
        self.assertEqual(made[0], made[1])

    def test_installs_upgrades_refuses_a_downgrade_and_uninstalls(self):
        for name in ["now", "higher", "lower"]:
            self.verify_signature(self.packages[name])
        self.verify_signature(self.out / "stage-now" / "Sorvin.exe")
        self.verify_signature(self.out / "stage-now" / "sorvin-cli.exe")

        done = self.install("now")
        self.assertEqual(done.returncode, 0, done.stdout + done.stderr)
        for name in ["Sorvin.exe", "sorvin-cli.exe", "device_sim.exe", "LICENSE.txt",
                     "notices/mingw-w64-runtime-and-winpthreads.txt"]:
            self.assertTrue((self.installed() / name).is_file(), name)
        self.assertEqual(self.wine.uninstall_entries(), [("Sorvin", VERSION, "Sorvin developers")])

        (link,) = self.shortcut()
        target = shortcut_target(link)
        self.assertEqual(target.lower(), r"c:\program files\sorvin\sorvin.exe")
        window = self.wine.run(INSTALLED_WINDOW, target, "Sorvin")
        self.assertEqual(window.returncode, 0, window.stdout + window.stderr)

        cli = str(self.installed() / "sorvin-cli.exe")
        version = self.wine.run(cli, "--version")
        self.assertEqual(version.stdout.replace("\r\n", "\n"), f"sorvin-cli {VERSION}\n")
        simulator = Simulator(["wine", str(self.installed() / "device_sim.exe")], address(1),
                              env=self.wine.env).started()
        try:
            measured = self.wine.run(cli, "measure", address(1))
        finally:
            simulator.stop()
        self.assertEqual(measured.returncode, 0, measured.stderr)
        float(measured.stdout.strip())

        higher = self.versions["higher"]
        done = self.install("higher")
        self.assertEqual(done.returncode, 0, done.stdout + done.stderr)
        self.assertEqual(self.wine.uninstall_entries(), [("Sorvin", higher, "Sorvin developers")])
        self.assertEqual((self.installed() / "README.md").read_text(), f"Sorvin {higher}\n")

        refused = self.install("lower")
        self.assertNotEqual(refused.returncode, 0)
        self.assertEqual(self.wine.uninstall_entries(), [("Sorvin", higher, "Sorvin developers")])
        self.assertEqual((self.installed() / "README.md").read_text(), f"Sorvin {higher}\n")

        removed = self.wine.run("msiexec", "/x", windows_path(self.packages["higher"]), "/qn")
        self.assertEqual(removed.returncode, 0, removed.stdout + removed.stderr)
        self.wine.settle()
        self.assertFalse(self.installed().exists())
        self.assertEqual(self.shortcut(), [])
        self.assertEqual(self.wine.uninstall_entries(), [])
        self.assertFalse(self.wine.has_key(r"HKLM\Software\Sorvin"))


if __name__ == "__main__":
    unittest.main()
