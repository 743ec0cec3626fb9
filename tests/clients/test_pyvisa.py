"""pyvisa-py against the simulator: the guide's recipe gives the right
answers, and the pitfalls are as the guide says."""
import contextlib
import io
import unittest

import pyvisa

from clientsupport import address, Simulator, guide_block, guide_module, is_reading

MEASURE = "SDO? 0x44f0,4LF"
ZEROING = "SDO 0x4410,4,0LF"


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


if __name__ == "__main__":
    unittest.main()
