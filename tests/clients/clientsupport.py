"""For the client tests: the simulator of this build as a child process, and
the code blocks of the protocol guide, run as they stand there.

SORVIN_DEVICE_SIM names the simulator, SORVIN_GUIDE the guide and
SORVIN_TEST_ADDRESS the suite's first address (ctest sets all three). Every
wait is bounded; the simulator also ends by itself."""
import contextlib
import json
import os
import re
import socket
import subprocess
import tempfile
import time
import types

START_LIMIT = 10.0   # seconds for the simulator to listen
STOP_LIMIT = 5.0
MAX_SECONDS = 120    # the simulator ends by itself after this
PORT = 55000


def address(n=0):
    """127.0.0.x for case n of this suite's addresses: SORVIN_TEST_ADDRESS is
    the first of them, which ctest takes from tests/support/TestAddresses.cmake."""
    return "127.0.0.%d" % (int(os.environ["SORVIN_TEST_ADDRESS"]) + n)


class Simulator:
    """device_sim on address:55000 for the length of a with block."""

    def __init__(self, address, mode="normal", *options):
        self.address = address
        self.arguments = [os.environ["SORVIN_DEVICE_SIM"], "--address", address,
                          "--port", str(PORT), "--mode", mode,
                          "--max-seconds", str(MAX_SECONDS), *options]
        self.process = None

    def __enter__(self):
        self.process = subprocess.Popen(self.arguments, stdin=subprocess.DEVNULL,
                                        stdout=subprocess.DEVNULL)
        deadline = time.monotonic() + START_LIMIT
        while not self._accepts():
            if self.process.poll() is not None:
                raise RuntimeError("the simulator ended without listening on " + self.address)
            if time.monotonic() > deadline:
                self.__exit__(None, None, None)
                raise RuntimeError("the simulator does not listen on " + self.address)
            time.sleep(0.02)
        return self

    def __exit__(self, *_):
        self.process.terminate()
        try:
            self.process.wait(STOP_LIMIT)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()

    def _accepts(self):
        try:
            socket.create_connection((self.address, PORT), timeout=1.0).close()
            return True
        except OSError:
            return False


@contextlib.contextmanager
def script_file(entries):
    """A --script file for the simulator holding entries, for the length of a with block."""
    with tempfile.TemporaryDirectory() as folder:
        path = os.path.join(folder, "script.json")
        with open(path, "w", encoding="utf-8") as file:
            json.dump(entries, file)
        yield path


def guide_block(marker, language="python"):
    """The code block that follows <!-- marker --> in the guide."""
    with open(os.environ["SORVIN_GUIDE"], encoding="utf-8") as guide:
        text = guide.read()
    found = re.search(r"<!-- " + re.escape(marker) + r" -->\n```" + language + r"\n(.*?)\n```\n",
                      text, re.S)
    if not found:
        raise LookupError("no %s block after <!-- %s --> in the guide" % (language, marker))
    return found.group(1) + "\n"


def guide_module(marker, name):
    """The guide's block run as a module of its own (its main part not run)."""
    module = types.ModuleType(name)
    exec(compile(guide_block(marker), "%s (%s)" % (os.environ["SORVIN_GUIDE"], marker), "exec"),
         module.__dict__)
    return module


def is_reading(reply):
    """A measured value as the simulator gives it, e.g. 12.3456 or -0.0012."""
    return re.fullmatch(r"-?\d+\.\d{4}", reply) is not None
