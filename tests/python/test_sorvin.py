"""The Python package sorvin against the simulator: replies and misses, the
errors per code, the end of a connection, where the library is found, and
the wheel as it installs."""
import base64
import csv
import hashlib
import io
import os
import re
import shutil
import subprocess
import sys
import tempfile
import zipfile

import pytest

import sorvin
from clientsupport import Simulator, address, guide_module, is_reading, script_file

MEASURE = "SDO? 0x44f0,4LF"


def test_exchanges_give_replies_and_none_for_a_miss():
    entries = [{"reply": " 12.5 "}, {"reply": "0"}, {"reply": "7", "delay_ms": 150},
               {"reply": "E1"}, {"reply": "1"}]
    with script_file(entries) as script, Simulator(address(0), "normal", "--script", script):
        with sorvin.Device(address(0)) as device:
            assert device.measure() == "12.5"
            assert device.zero() is True
            assert device.measure() is None       # 7 comes too late ...
            assert device.last.status == "no_reply" and device.last.took >= 0.099
            assert device.send(MEASURE) == "E1"   # ... and answers nothing
            assert device.last.status == "reply" and device.last.code == ""
            assert device.zero() is False          # "1" is not zeroed


@pytest.mark.parametrize("entry, error, link_failed, message", [
    ({"action": "close"}, sorvin.ClosedError, True,
     "Die Verbindung wurde erfolgreich geschlossen."),
    ({"action": "reset"}, sorvin.ResetError, True,
     "Socket-Fehler # 10054Die Verbindung wurde von Peer zur\u00fcckgesetzt.\r\n"),
    ({"raw": "78" * 16385 + "0a"}, sorvin.OverlongError, False,
     "Max. Zeilenl\u00e4nge \u00fcberschritten."),
])
def test_failures_raise_the_error_of_their_code(entry, error, link_failed, message):
    n = {sorvin.ClosedError: 1, sorvin.ResetError: 2, sorvin.OverlongError: 3}[error]
    with script_file([entry, {"reply": "4"}]) as script, \
            Simulator(address(n), "normal", "--script", script):
        with sorvin.Device(address(n)) as device:
            with pytest.raises(error) as raised:
                device.measure()
            assert isinstance(raised.value, sorvin.Error)
            assert (raised.value.code, raised.value.message) == (error.code, message)
            assert raised.value.link_failed is link_failed
            assert device.last.status == ("link_failed" if link_failed else "error")
            if link_failed:
                with pytest.raises(error):   # for good
                    device.measure()
            else:
                assert device.measure() == "4"


def test_no_connection():
    with pytest.raises(sorvin.RefusedError) as raised:
        sorvin.Device(address(4), 55000)    # nothing listens there
    assert raised.value.message == ">connection failed<" and raised.value.link_failed
    with Simulator(address(5)):
        device = sorvin.Device(address(5), connect_limit=2.0)
        with device:
            assert device.measure()
        with pytest.raises(sorvin.NotConnectedError):
            device.measure()
        device.close()


def test_a_text_of_two_lines_is_refused_before_it_is_sent():
    with script_file([{"reply": "first"}]) as script, \
            Simulator(address(6), "normal", "--script", script):
        with sorvin.Device(address(6)) as device:
            with pytest.raises(sorvin.ArgumentError) as raised:
                device.send(MEASURE + "\r\n" + MEASURE)
            assert isinstance(raised.value, ValueError) and not raised.value.link_failed
            assert device.send(MEASURE) == "first"   # the first request the device saw


def test_error_classes_are_the_librarys_codes():
    names = [sorvin._lib.sorvin_code_name(code).decode() for code in range(1, 16)]
    assert sorted(names) == sorted(sorvin._ERRORS)
    for name, cls in sorvin._ERRORS.items():
        assert issubclass(cls, sorvin.Error) and cls.code == name
    assert sorvin.version() == "%d.%d.%d" % (1, 0, 0)


def run_python(code, path, env=None):
    return subprocess.run([sys.executable, "-c", code], cwd=path, env=env,
                          capture_output=True, text=True, timeout=60)


def test_library_beside_the_package_then_the_systems_search():
    staged = os.path.dirname(sorvin.__file__)
    assert os.path.dirname(os.path.realpath(sorvin._lib._name)) == os.path.realpath(staged)
    with tempfile.TemporaryDirectory() as folder:
        shutil.copytree(staged, os.path.join(folder, "sorvin"),
                        ignore=shutil.ignore_patterns("*.so*", "*.dll"))
        env = {k: v for k, v in os.environ.items() if k not in ("PYTHONPATH", "LD_LIBRARY_PATH")}
        missing = run_python("import sorvin", folder, env)
        assert missing.returncode != 0 and "neither beside" in missing.stderr
        env["LD_LIBRARY_PATH"] = os.environ["SORVIN_LIBRARY_DIR"]
        found = run_python("import sorvin; print(sorvin._lib._name, sorvin.version())", folder, env)
        assert found.returncode == 0, found.stderr
        assert found.stdout.split() == ["libsorvin.so.1", "1.0.0"]


def test_wheel_installs_and_works():
    wheel = os.environ["SORVIN_WHEEL"]
    with zipfile.ZipFile(wheel) as archive, tempfile.TemporaryDirectory() as folder:
        names = archive.namelist()
        assert {"sorvin/__init__.py", "sorvin/py.typed", "sorvin/libsorvin.so.1",
                "sorvin-1.0.0.dist-info/WHEEL"} <= set(names)
        record = archive.read("sorvin-1.0.0.dist-info/RECORD").decode()
        rows = list(csv.reader(io.StringIO(record)))
        assert sorted(row[0] for row in rows) == sorted(names)
        for name, digest, size in rows:
            if name.endswith("RECORD"):
                continue
            data = archive.read(name)
            expected = base64.urlsafe_b64encode(hashlib.sha256(data).digest()).rstrip(b"=")
            assert (digest, int(size)) == ("sha256=" + expected.decode(), len(data)), name
        archive.extractall(folder)
        os.chmod(os.path.join(folder, "sorvin", "libsorvin.so.1"), 0o755)
        env = {k: v for k, v in os.environ.items() if k not in ("PYTHONPATH", "LD_LIBRARY_PATH")}
        with Simulator(address(7)):
            ran = run_python("import sorvin\nwith sorvin.Device(%r) as d: print(d.zero())"
                             % address(7), folder, env)
        assert (ran.returncode, ran.stdout, ran.stderr) == (0, "True\n", "")


def test_guide_recipe_as_it_stands():
    recipe = guide_module("recipe: sorvin", "recipe_sorvin")
    with Simulator(address(8)):
        value, zeroed = recipe.read_and_zero(address(8))
    assert is_reading(value) and zeroed is True


@pytest.mark.skipif(not (shutil.which("mcs") and shutil.which("mono")),
                    reason="Mono (mono-mcs, mono-runtime) is not installed")
def test_csharp_example_through_pinvoke():
    source = os.path.join(os.environ["SORVIN_SOURCE_DIR"], "lib", "csharp", "SorvinExample.cs")
    with tempfile.TemporaryDirectory() as folder:
        program = os.path.join(folder, "SorvinExample.exe")
        subprocess.run(["mcs", "-nologo", "-out:" + program, source], check=True, timeout=120)
        env = dict(os.environ, LD_LIBRARY_PATH=os.environ["SORVIN_LIBRARY_DIR"])
        with Simulator(address(9)):
            ran = subprocess.run(["mono", program, address(9)], env=env, capture_output=True,
                                 text=True, timeout=60)
            refused = subprocess.run(["mono", program, address(9), "55001"], env=env,
                                     capture_output=True, text=True, timeout=60)
    assert ran.returncode == 0, ran.stdout + ran.stderr
    lines = ran.stdout.splitlines()
    assert re.fullmatch(r"measure reply -?\d+\.\d{4} in \d+\.\d{3} ms", lines[0]), lines
    assert re.fullmatch(r"zero reply 0 in \d+\.\d{3} ms, zeroed", lines[1]), lines
    assert lines[2:] == ["library 1.0.0"]
    assert (refused.returncode, refused.stdout) == (1, "open failed: refused: >connection failed<\n")
