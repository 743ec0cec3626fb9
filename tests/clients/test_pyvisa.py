"""pyvisa-py against the simulator: the guide's recipe gives the right
answers, and the pitfalls are as the guide says."""
import contextlib
import io
import os
import re
import shlex
import shutil
import subprocess
import sys
import tempfile
import unittest

import pyvisa

from clientsupport import address, Simulator, guide_block, guide_module, is_reading, script_file

MEASURE = "SDO? 0x44f0,4LF"
ZEROING = "SDO 0x4410,4,0LF"


HANG_LIMIT = 20  # seconds: a client still running by then hangs


def run_apart(code, *arguments, timeout=HANG_LIMIT):
    """code run by a Python of its own, which can be stopped where it hangs;
    its standard output."""
    here = os.path.dirname(os.path.abspath(__file__))
    return subprocess.run([sys.executable, "-c", "import sys; sys.path.insert(0, %r)\n" % here
                           + code, *arguments], capture_output=True, text=True, check=True,
                          timeout=timeout).stdout


def open_raw(address, **settings):
    resources = pyvisa.ResourceManager("@py")
    return resources.open_resource("TCPIP::%s::55000::SOCKET" % address, **settings)


class Recipe(unittest.TestCase):
    def test_runs_as_it_stands(self):
        output = io.StringIO()
        with Simulator("127.0.0.1"), contextlib.redirect_stdout(output):
            exec(guide_block("recipe: pyvisa"), {"__name__": "__main__"})
        lines = output.getvalue().splitlines()
        self.assertEqual(len(lines), 2, lines)
        self.assertTrue(is_reading(lines[0]), lines)
        self.assertEqual(lines[1], "True")

    def test_both_commands(self):
        recipe = guide_module("recipe: pyvisa", "recipe")
        for mode, zeroing in (("normal", "0"), ("zeroing-fails", "1")):
            with self.subTest(mode), Simulator(address(0), mode):
                device = recipe.open_device(address(0))
                self.assertTrue(is_reading(recipe.ask(device, MEASURE)))
                self.assertEqual(recipe.ask(device, ZEROING), zeroing)
                self.assertEqual(recipe.ask(device, "*IDN?"), "E1")
                device.close()

    # The recipe calls no device.clear(), which spins for ever once the device
    # has ended the connection.
    def test_ends_when_the_device_ends_the_connection(self):
        code = """
from clientsupport import guide_module
recipe = guide_module("recipe: pyvisa", "recipe")
device = recipe.open_device(sys.argv[1])
try:
    for _ in range(3):
        recipe.ask(device, "SDO? 0x44f0,4LF")
except ConnectionError as error:
    print("raised:", error)
"""
        with Simulator(address(0), "close"):
            try:
                output = run_apart(code, address(0))
            except subprocess.TimeoutExpired:
                self.fail("the recipe hangs once the device has ended the connection")
        self.assertEqual(output, "raised: the device ended the connection\n")

    def test_a_lost_reply_costs_one_reply(self):
        recipe = guide_module("recipe: pyvisa", "recipe")
        with script_file([{"action": "silent"}]) as script, \
                Simulator(address(1), "normal", "--script", script):
            device = recipe.open_device(address(1))
            self.assertEqual([recipe.ask(device, ZEROING) for _ in range(4)], ["", "0", "0", "0"])
            device.close()

    def test_never_takes_a_late_or_extra_line_for_the_next_reply(self):
        recipe = guide_module("recipe: pyvisa", "recipe")
        for mode in ("late-every=3:150", "two-lines"):
            with self.subTest(mode), Simulator(address(1), mode):
                device = recipe.open_device(address(1))
                answered = 0
                for n in range(12):
                    if n % 2:
                        reply = recipe.ask(device, ZEROING)
                        self.assertIn(reply, ("0", ""), "request %d" % (n + 1))
                    else:
                        reply = recipe.ask(device, MEASURE)
                        self.assertTrue(reply == "" or is_reading(reply),
                                        "request %d: %r" % (n + 1, reply))
                    answered += reply != ""
                device.close()
                self.assertGreaterEqual(answered, 6)

    def test_must_not_be_saved_as_pyvisa_py(self):
        with tempfile.TemporaryDirectory() as folder:
            path = os.path.join(folder, "pyvisa.py")
            with open(path, "w", encoding="utf-8") as file:
                file.write(guide_block("recipe: pyvisa"))
            run = subprocess.run([sys.executable, path], capture_output=True, text=True,
                                 timeout=HANG_LIMIT, cwd=folder)
        self.assertNotEqual(run.returncode, 0)
        self.assertTrue(run.stderr.endswith(
            "AttributeError: module 'pyvisa' has no attribute 'ResourceManager'\n"), run.stderr)


def shell_session(address, commands):
    """pyvisa-shell as the guide starts it, given commands on its input; the
    responses and errors it printed, in order."""
    command_line = [line[2:] for line in guide_block("recipe: pyvisa-shell", "text").splitlines()
                    if line.startswith("$ ")]
    run = subprocess.run(shlex.split(command_line[0]), input="\n".join(commands) + "\n",
                         capture_output=True, text=True, timeout=HANG_LIMIT, check=True)
    return re.findall(r"(Response: .*|VI_ERROR_TMO)", run.stdout)


@unittest.skipUnless(shutil.which("pyvisa-shell"), "pyvisa-shell is not installed")
class Shell(unittest.TestCase):
    def guide_session(self):
        """The commands and the responses of the guide's session."""
        lines = guide_block("recipe: pyvisa-shell", "text").splitlines()
        commands = [line.split(") ", 1)[1] for line in lines if re.match(r"\((visa|open)\) ", line)]
        responses = [line for line in lines if line.startswith("Response: ")]
        return commands, responses

    def test_the_session_runs_as_it_stands(self):
        commands, responses = self.guide_session()
        self.assertEqual(responses, ["Response: 12.3456", "Response: 0"])
        commands = [c.replace("127.0.0.1", address(0)) for c in commands]
        with Simulator(address(0)):
            got = shell_session(address(0), commands)
        self.assertEqual(len(got), 2, got)
        self.assertTrue(is_reading(got[0][len("Response: "):]), got)
        self.assertEqual(got[1], "Response: 0")

    def test_without_termchar_every_query_times_out(self):
        commands, _ = self.guide_session()
        commands = [c.replace("127.0.0.1", address(0)) for c in commands if c != "termchar CRLF CRLF"]
        with Simulator(address(0)):
            self.assertEqual(shell_session(address(0), commands), ["VI_ERROR_TMO"] * 2)

    def test_a_late_reply_is_the_response_to_the_next_query(self):
        # late-every=2: the zeroing, the second request, is answered 150 ms late.
        commands, _ = self.guide_session()
        commands = [c.replace("127.0.0.1", address(0)) for c in commands]
        commands.insert(commands.index("close"), MEASURE.join(("query ", "")))
        with Simulator(address(0), "late-every=2:150"):
            got = shell_session(address(0), commands)
        self.assertEqual(len(got), 3, got)
        self.assertTrue(is_reading(got[0][len("Response: "):]), got)
        self.assertEqual(got[1:], ["VI_ERROR_TMO", "Response: 0"])


class Pitfalls(unittest.TestCase):
    def test_the_cr_stays_unless_the_read_termination_is_cr_lf(self):
        with Simulator(address(2)):
            cases = (("\n", "\r"), ("\r\n", ""))
            for termination, tail in cases:
                with self.subTest(repr(termination)):
                    device = open_raw(address(2), read_termination=termination, timeout=500)
                    measured = device.query(MEASURE)
                    self.assertTrue(measured.endswith(tail) and is_reading(measured.rstrip("\r")),
                                    repr(measured))
                    self.assertEqual(device.query(ZEROING), "0" + tail)
                    device.close()
            device = open_raw(address(2), timeout=100)
            with self.assertRaises(pyvisa.errors.VisaIOError):  # no read termination at all
                device.query(MEASURE)
            device.close()

    def test_a_late_reply_answers_the_next_query_unless_input_is_cleared(self):
        # late-every=2: the second request, a zeroing, is answered 150 ms late.
        with Simulator(address(3), "late-every=2:150"):
            device = open_raw(address(3), read_termination="\r\n", timeout=100)
            self.assertTrue(is_reading(device.query(MEASURE)))
            with self.assertRaises(pyvisa.errors.VisaIOError):
                device.query(ZEROING)
            self.assertEqual(device.query(MEASURE), "0")  # the zeroing's late reply
            self.assertTrue(is_reading(device.query(ZEROING)))  # one behind from now on
            device.close()

    def test_the_default_time_out_waits_for_a_late_reply(self):
        with Simulator(address(3), "late-every=2:150"):
            device = open_raw(address(3), read_termination="\r\n")
            self.assertEqual(device.timeout, 2000)
            self.assertTrue(is_reading(device.query(MEASURE)))
            self.assertEqual(device.query(ZEROING), "0")  # 150 ms late, and its own
            self.assertTrue(is_reading(device.query(MEASURE)))
            device.close()

    def test_two_lines_per_request_put_every_reply_one_behind(self):
        with Simulator(address(4), "two-lines"):
            device = open_raw(address(4), read_termination="\r\n", timeout=500)
            self.assertEqual(device.query(ZEROING), "0")
            self.assertEqual(device.query(ZEROING), "E2")
            self.assertEqual(device.query(ZEROING), "0")
            device.close()

    def test_a_reset_raises_and_an_orderly_end_looks_like_no_reply(self):
        with Simulator(address(5), "reset"):
            device = open_raw(address(5), read_termination="\r\n", timeout=500)
            with self.assertRaises(ConnectionResetError):
                device.query(MEASURE)
            with self.assertRaises(OSError):  # the link stays broken
                device.query(MEASURE)
            device.close()
        with Simulator(address(5), "close"):
            device = open_raw(address(5), read_termination="\r\n", timeout=100)
            for _ in range(2):
                with self.assertRaises(pyvisa.errors.VisaIOError):
                    device.query(MEASURE)
            device.close()

    def test_clear_spins_once_the_device_has_ended_the_connection(self):
        code = """
import pyvisa
device = pyvisa.ResourceManager("@py").open_resource(
    "TCPIP::%s::55000::SOCKET" % sys.argv[1], read_termination="\\r\\n", timeout=100)
try:
    device.query("SDO? 0x44f0,4LF")
except pyvisa.errors.VisaIOError:
    pass
device.clear()
"""
        with Simulator(address(5), "close"):
            with self.assertRaises(subprocess.TimeoutExpired):
                run_apart(code, address(5), timeout=3)


if __name__ == "__main__":
    unittest.main()
