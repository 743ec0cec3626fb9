"""What the release tests share: their settings from ctest's environment, the
simulator started on a loopback address and waited for, versions near the
project's, the Debian packages made of this build."""
import os
import pathlib
import select
import subprocess
import time

SOURCE = pathlib.Path(os.environ["SORVIN_SOURCE"])
BUILD = pathlib.Path(os.environ["SORVIN_BUILD"])
VERSION = os.environ["SORVIN_VERSION"]
# The first of the loopback addresses this suite owns (tests/support/TestAddresses.cmake).
FIRST_ADDRESS = int(os.environ["SORVIN_TEST_ADDRESS"])


def address(n):
    return f"127.0.0.{FIRST_ADDRESS + n}"


def neighbour_versions(version):
    """A version above and one below version (MAJOR.MINOR.PATCH, MAJOR > 0)."""
    major, minor, patch = (int(part) for part in version.split("."))
    return f"{major}.{minor}.{patch + 1}", f"{major - 1}.{minor}.{patch}"


class Simulator:
    """device_sim (a command line that starts it) on ADDRESS:55000 until
    stopped; started() returns once it says it listens, within 60 s."""

    def __init__(self, command, where, env=None):
        self.process = subprocess.Popen(
            command + ["--address", where, "--port", "55000", "--max-seconds", "120"],
            stdout=subprocess.PIPE, stderr=subprocess.STDOUT, env=env)
        self.where = where

    def started(self):
        limit = time.monotonic() + 60
        seen = b""
        while b"listening on" not in seen:
            left = limit - time.monotonic()
            if left <= 0 or self.process.poll() is not None:
                raise AssertionError(f"the simulator did not listen on {self.where}: {seen!r}")
            ready, _, _ = select.select([self.process.stdout], [], [], left)
            if ready:
                seen += os.read(self.process.stdout.fileno(), 4096)
        return self

    def stop(self):
        self.process.terminate()
        try:
            self.process.wait(timeout=30)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()
        self.process.stdout.close()


def run(command, timeout=120, **kwargs):
    return subprocess.run(command, capture_output=True, text=True, timeout=timeout, **kwargs)


def make_debian_packages(out):
    """The Debian packages that CPack makes of this build, into out: a dict
    from each package's file name to its path."""
    made = run(["cpack", "-G", "DEB", "--config", str(BUILD / "CPackConfig.cmake"),
                "-B", str(out)], timeout=300)
    if made.returncode != 0:
        raise AssertionError("cpack failed:\n" + made.stdout + made.stderr)
    return {path.name: path for path in out.glob("*.deb")}


def control_fields(package):
    """A Debian package's control fields as a dict (the first line of each)."""
    return dict(line.split(": ", 1) for line in run(
        ["dpkg-deb", "-f", str(package)]).stdout.splitlines() if ": " in line)
