"""The library's Debian packages as CPack makes them of this build:
libsorvin1 (the run-time library, its shlibs file and ldconfig trigger) and
libsorvin-dev (what a program is built with); their files, their control
data, lintian's verdict, and an integrator's program built on both unpacked
with `dpkg -x` into a temporary root (with pkg-config and with
find_package(Sorvin)) and run against the simulator. The machine's own
packages stay untouched."""
import os
import pathlib
import subprocess
import tempfile
import unittest

from releasesupport import (SOURCE, VERSION, Simulator, address, control_fields,
                            make_debian_packages, run)

RUNTIME = "libsorvin1"
DEVELOPMENT = "libsorvin-dev"


def files_of(root):
    """Every file and link under root (no folders), relative, sorted."""
    return sorted(str(path.relative_to(root)) for path in root.rglob("*")
                  if path.is_symlink() or not path.is_dir())


def control_member(package, name, folder):
    """The text of one member of a package's control archive."""
    target = folder / package.name
    if not target.exists():
        folder.mkdir(parents=True, exist_ok=True)
        subprocess.run(["dpkg-deb", "-e", str(package), str(target)], check=True)
    return (target / name).read_text()


class LibraryPackages(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.folder = tempfile.TemporaryDirectory(prefix="sorvin-libdeb-")
        cls.out = pathlib.Path(cls.folder.name)
        made = make_debian_packages(cls.out / "packages")
        cls.runtime = made[f"{RUNTIME}_{VERSION}_amd64.deb"]
        cls.development = made[f"{DEVELOPMENT}_{VERSION}_amd64.deb"]
        # Each package alone, to see what it holds, and both in one root, as
        # an integrator installs them.
        cls.roots = {}
        for package in (cls.runtime, cls.development):
            cls.roots[package] = cls.out / package.name.split("_")[0]
            for root in (cls.roots[package], cls.out / "both"):
                subprocess.run(["dpkg-deb", "-x", str(package), str(root)], check=True)
        cls.both = cls.out / "both"

    @classmethod
    def tearDownClass(cls):
        cls.folder.cleanup()

    def test_each_package_holds_its_part_of_the_library(self):
        shared = ["changelog.gz", "copyright"]
        cases = {
            self.runtime: ["usr/lib/libsorvin.so.1", f"usr/lib/libsorvin.so.{VERSION}",
                           *(f"usr/share/doc/{RUNTIME}/{name}" for name in shared)],
            self.development: [
                "usr/include/sorvin.h", "usr/lib/libsorvin.so",
                "usr/lib/cmake/Sorvin/SorvinConfig.cmake",
                "usr/lib/cmake/Sorvin/SorvinConfigVersion.cmake",
                "usr/lib/cmake/Sorvin/SorvinTargets.cmake",
                *(str(path.relative_to(self.roots[self.development])) for path in
                  (self.roots[self.development] / "usr/lib/cmake/Sorvin").glob("SorvinTargets-*.cmake")),
                "usr/lib/pkgconfig/sorvin.pc",
                *(f"usr/share/doc/{DEVELOPMENT}/{name}" for name in shared)],
        }
        for package, expected in cases.items():
            with self.subTest(package=package.name):
                self.assertEqual(files_of(self.roots[package]), sorted(expected))
        # The links: the soname to the real file, the development link to the
        # soname (which only the run-time package holds).
        self.assertEqual(os.readlink(self.roots[self.runtime] / "usr/lib/libsorvin.so.1"),
                         f"libsorvin.so.{VERSION}")
        self.assertEqual(os.readlink(self.roots[self.development] / "usr/lib/libsorvin.so"),
                         "libsorvin.so.1")
        dynamic = run(["readelf", "-d", str(self.roots[self.runtime] / f"usr/lib/libsorvin.so.{VERSION}")])
        self.assertIn("Library soname: [libsorvin.so.1]", dynamic.stdout)

    def test_control_fields_shlibs_and_trigger(self):
        runtime = control_fields(self.runtime)
        development = control_fields(self.development)
        for fields, name, section in [(runtime, RUNTIME, "libs"),
                                      (development, DEVELOPMENT, "libdevel")]:
            with self.subTest(package=name):
                self.assertEqual(fields["Package"], name)
                self.assertEqual(fields["Version"], VERSION)
                self.assertEqual(fields["Architecture"], "amd64")
                self.assertEqual(fields["Section"], section)
        self.assertIn("libc6", runtime["Depends"])
        self.assertIn("libstdc++6", runtime["Depends"])
        self.assertEqual(development["Depends"], f"{RUNTIME} (= {VERSION})")
        control = self.out / "control"
        self.assertEqual(control_member(self.runtime, "shlibs", control).strip(),
                         f"libsorvin 1 {RUNTIME} (>= {VERSION})")
        self.assertEqual(control_member(self.runtime, "triggers", control).split(),
                         ["activate-noawait", "ldconfig"])

    def test_lintian_finds_no_error(self):
        checked = run(["lintian", "--fail-on", "error", str(self.runtime), str(self.development)],
                      timeout=300)
        self.assertEqual(checked.returncode, 0, checked.stdout + checked.stderr)
        self.assertNotIn("E: ", checked.stdout)

    def test_a_program_built_on_the_unpacked_packages_depends_on_the_library_and_measures(self):
        usr = self.both / "usr"
        library_dir = usr / "lib"
        consumer = SOURCE / "tests/release/consumer"
        programs = {}
        # With pkg-config's flags in one compiler call.
        env = dict(os.environ, PKG_CONFIG_PATH=str(library_dir / "pkgconfig"))
        flags = run(["pkg-config", "--cflags", "--libs", "sorvin"], env=env)
        self.assertEqual(flags.returncode, 0, flags.stderr)
        includes = [flag[2:] for flag in flags.stdout.split() if flag.startswith("-I")]
        self.assertEqual([os.path.realpath(path) for path in includes],
                         [os.path.realpath(usr / "include")])
        programs["pkg-config"] = self.out / "rig-pkgconfig"
        compiled = run(["cc", "-std=c89", "-pedantic-errors", "-Werror", "-o",
                        str(programs["pkg-config"]), str(consumer / "rig.c"), *flags.stdout.split()])
        self.assertEqual(compiled.returncode, 0, compiled.stderr)
        # As a CMake project with find_package(Sorvin).
        build = self.out / "rig-cmake"
        for step in (["cmake", "-S", str(consumer), "-B", str(build), "-G", "Ninja",
                      f"-DCMAKE_PREFIX_PATH={usr}"],
                     ["cmake", "--build", str(build)]):
            done = run(step, timeout=300)
            self.assertEqual(done.returncode, 0, done.stdout + done.stderr)
        programs["find_package"] = build / "rig"

        # A dependent's Depends, as dpkg-shlibdeps gives it from the shlibs
        # file of the unpacked run-time package.
        tree = self.out / "shlibdeps"
        (tree / "debian").mkdir(parents=True)
        (tree / "debian/control").write_text(
            "Source: rig\n\nPackage: rig\nArchitecture: any\n")
        (tree / "debian/shlibs.local").write_text(
            control_member(self.runtime, "shlibs", self.out / "control"))
        depends = run(["dpkg-shlibdeps", "-O", f"-l{library_dir}", str(programs["pkg-config"])],
                      cwd=tree)
        self.assertEqual(depends.returncode, 0, depends.stderr)
        self.assertIn(f"{RUNTIME} (>= {VERSION})", depends.stdout)

        simulator = Simulator([os.environ["SORVIN_DEVICE_SIM"]], address(1)).started()
        try:
            for how, program in programs.items():
                with self.subTest(built_with=how):
                    env = dict(os.environ, LD_LIBRARY_PATH=str(library_dir))
                    loaded = run(["ldd", str(program)], env=env)
                    self.assertIn(f"libsorvin.so.1 => {library_dir}/libsorvin.so.1",
                                  loaded.stdout)
                    measured = run([str(program), address(1)], env=env, timeout=60)
                    self.assertEqual(measured.returncode, 0, measured.stdout + measured.stderr)
                    version, reply = measured.stdout.split()
                    self.assertEqual(version, VERSION)
                    float(reply)
        finally:
            simulator.stop()


if __name__ == "__main__":
    unittest.main()
