"""The guide's Python example, as it stands in the guide, against the
simulator: run as a program, and its Device used as a library."""
import json
import os
import subprocess
import sys
import tempfile
import time
import unittest

from clientsupport import address, Simulator, guide_block, guide_module, is_reading, script_file

example = guide_module("example: client", "device_client")


class RecordingSocket:
    """A socket that notes in record (time.monotonic(), "send" or "receive", bytes) for what
    it sends and receives; everything else is the socket's own."""

    def __init__(self, sock, record):
        self._sock = sock
        self._record = record

    def sendall(self, data, *flags):
        self._record.append((time.monotonic(), "send", bytes(data)))
        return self._sock.sendall(data, *flags)

    def recv(self, size, *flags):
        data = self._sock.recv(size, *flags)
        self._record.append((time.monotonic(), "receive", data))
        return data

    def __getattr__(self, name):
        return getattr(self._sock, name)


class AsAProgram(unittest.TestCase):
    def test_measures_and_zeroes(self):
        with tempfile.TemporaryDirectory() as folder:
            path = os.path.join(folder, "device_client.py")
            with open(path, "w", encoding="utf-8") as file:
                file.write(guide_block("example: client"))
            for mode, zeroing in (("normal", "ok"), ("zeroing-fails", "failed")):
                with self.subTest(mode), Simulator(address(0), mode):
                    run = subprocess.run([sys.executable, path, address(0)], timeout=30,
                                         capture_output=True, text=True, check=True)
                    lines = run.stdout.splitlines()
                    self.assertEqual(len(lines), 2, run.stdout)
                    self.assertTrue(lines[0].startswith("measured: ") and
                                    is_reading(lines[0][len("measured: "):]), lines)
                    self.assertEqual(lines[1], "zeroing: " + zeroing)

    def test_a_reset_gives_one_traceback(self):
        # The device resets the connection 30 ms into the first reading: the
        # program ends with that error alone, not a second one from close().
        with tempfile.TemporaryDirectory() as folder:
            path = os.path.join(folder, "device_client.py")
            with open(path, "w", encoding="utf-8") as file:
                file.write(guide_block("example: client"))
            with Simulator(address(0), "reset"):
                run = subprocess.run([sys.executable, path, address(0)], timeout=30,
                                     capture_output=True, text=True)
        self.assertEqual(run.returncode, 1, run.stderr)
        self.assertEqual(run.stderr.count("Traceback"), 1, run.stderr)
        self.assertTrue(run.stderr.rstrip().endswith("ConnectionResetError: [Errno 104] "
                                                     "Connection reset by peer"), run.stderr)


class AsALibrary(unittest.TestCase):
    def exchanges(self, mode, count):
        """(command, reply) of count requests, Measure and Zeroing in turn."""
        with Simulator(address(1), mode):
            device = example.Device(address(1))
            try:
                commands = [(example.MEASURE, example.ZEROING)[n % 2] for n in range(count)]
                return [(command, device.ask(command)) for command in commands]
            finally:
                device.close()

    def assertOwnReplies(self, exchanges):
        for n, (command, reply) in enumerate(exchanges, 1):
            if command == example.ZEROING:
                self.assertIn(reply, ("0", ""), "request %d" % n)
            else:
                self.assertTrue(reply == "" or is_reading(reply), "request %d: %r" % (n, reply))

    def test_both_commands(self):
        exchanges = self.exchanges("normal", 4)
        self.assertOwnReplies(exchanges)
        self.assertNotIn("", [reply for _, reply in exchanges])

    def test_a_late_reply_never_answers_the_next_command(self):
        # 150 ms late: the reply comes while the next exchange waits for its own.
        for mode in ("late-every=3:150", "late-every=2:150", "late-every=2:600"):
            with self.subTest(mode):
                exchanges = self.exchanges(mode, 12)
                self.assertOwnReplies(exchanges)
                self.assertIn("", [reply for _, reply in exchanges])

    def test_extra_lines_never_answer_the_next_command(self):
        exchanges = self.exchanges("two-lines", 8)
        self.assertOwnReplies(exchanges)
        self.assertNotIn("", [reply for _, reply in exchanges])

    def test_close_after_the_device_ended_the_connection(self):
        # close() ends in silence whatever became of the connection: reset,
        # ended in order, or closed already.
        for mode in ("reset", "close"):
            with self.subTest(mode), Simulator(address(3), mode):
                device = example.Device(address(3))
                with self.assertRaises(ConnectionError):
                    device.ask(example.MEASURE)
                    device.ask(example.MEASURE)
                device.close()
                device.close()

    def test_faults(self):
        cases = (
            ("cr-only", lambda device: self.assertEqual(device.ask(example.ZEROING), "")),
            ("long-line", lambda device: self.assertRaises(
                example.LineTooLong, device.ask, example.MEASURE)),
            ("close", lambda device: self.assertRaises(
                ConnectionError, lambda: [device.ask(example.MEASURE) for _ in range(3)])),
            ("high-bytes", lambda device: self.assertEqual(
                device.ask(example.ZEROING), "\ufffd0\ufffd")),
        )
        for mode, check in cases:
            with self.subTest(mode), Simulator(address(3), mode):
                device = example.Device(address(3))
                check(device)
                device.sock.close()


class Scripted(unittest.TestCase):
    """The example against scripted devices: the settle rule and its limits."""

    def asks(self, entries, commands, pause=0.0, record=None):
        """The replies to commands; record, a list, gets the socket's sends and receives."""
        with script_file(entries) as script, Simulator(address(2), "normal", "--script", script):
            device = example.Device(address(2))
            if record is not None:
                device.sock = RecordingSocket(device.sock, record)
            try:
                replies = []
                for command in commands:
                    replies.append(device.ask(command))
                    time.sleep(pause)
                return replies
            finally:
                device.close()

    def test_a_lost_reply_costs_one_reply(self):
        replies = self.asks([{"action": "silent"}], [example.ZEROING] * 4)
        self.assertEqual(replies, ["", "0", "0", "0"])

    def test_a_reply_later_than_a_second_answers_the_next_command(self):
        # The next request goes out a second after the first; the late line
        # comes 50 ms into its reading. A loaded machine can move the line out
        # of that reading (the record says when it came against the second
        # request); then the case is made again, and the third attempt is
        # checked whatever its record.
        entries = [{"reply": "R1", "delay_ms": 1050}, {"reply": "R2"}]
        for attempt in range(1, 4):
            record = []
            replies = self.asks(entries, [example.ZEROING] * 3, record=record)
            sent = [at for at, kind, _ in record if kind == "send"]
            came = next((at for at, kind, data in record if kind == "receive" and b"R1" in data),
                        None)
            offset = None if came is None or len(sent) < 2 else came - sent[1]
            if offset is not None and 0 <= offset < example.REPLY_DEADLINE:
                break
            if attempt < 3:
                print("attempt %d: R1 came %s from the second request, not within its reading "
                      "(a loaded machine): the case is made again"
                      % (attempt, "never" if offset is None else "%+.3f s" % offset),
                      file=sys.stderr)
        self.assertEqual(replies, ["", "R1", "0"])

    def test_the_first_bytes_of_a_late_line_end_the_wait(self):
        # "R" 300 ms after the first request, its rest 200 ms later, then R2: the
        # second request goes out at the "R" and misses R2, which pays its reading.
        entries = [{"raw": "52", "delay_ms": 300, "then": {"delay_ms": 200, "raw": "31 0d 0a"}},
                   {"reply": "R2"}]
        self.assertEqual(self.asks(entries, [example.ZEROING] * 3), ["", "", "0"])

    def test_the_rest_of_a_dropped_line_pays_no_owed_reply(self):
        # An extra line's "X" comes before the second request and is dropped; its
        # CR LF comes 600 ms later, while the second reply is owed, and R2 50 ms
        # after that: R2 is the owed line, never the third request's reply.
        entries = [{"reply": "R1", "then": {"delay_ms": 5, "raw": "58",
                                            "then": {"delay_ms": 600, "raw": "0d 0a"}}},
                   {"reply": "R2", "delay_ms": 50}]
        self.assertEqual(self.asks(entries, [example.ZEROING] * 3, pause=0.1), ["R1", "", "0"])

    def test_an_over_long_line_is_reported_once(self):
        long_line = {"raw": "39" * 20000, "then": {"delay_ms": 20, "raw": "39" * 100 + "0d0a"}}
        with script_file([long_line]) as script, \
                Simulator(address(2), "normal", "--script", script):
            device = example.Device(address(2))
            self.assertRaises(example.LineTooLong, device.ask, example.MEASURE)
            self.assertEqual(device.ask(example.ZEROING), "0")
            device.close()

    def test_an_extra_line_in_a_later_segment_puts_every_reply_one_behind(self):
        # Each reply 20 ms after its request; the second one followed by X2
        # 50 ms later.
        entries = [{"reply": "R%d" % n, "delay_ms": 20} for n in range(1, 21)]
        entries[1]["then"] = {"delay_ms": 50, "reply": "X2"}
        behind = ["R1", "R2", "X2"] + ["R%d" % n for n in range(3, 20)]
        self.assertEqual(self.asks(entries, [example.MEASURE] * 20), behind)
        paced = ["R%d" % n for n in range(1, 21)]
        self.assertEqual(self.asks(entries, [example.MEASURE] * 20, pause=0.15), paced)


class GuideScripts(unittest.TestCase):
    """The simulator's scripts as the guide shows them, one per line, played
    to the example."""

    @staticmethod
    def scripts(marker):
        return [json.loads(line) for line in guide_block(marker, "json").splitlines()]

    def replies(self, script, count):
        """The replies to count zeroings, "" for each one missed; stops at the
        first error and returns it last."""
        replies = []
        with script_file(script) as path, Simulator(address(2), "normal", "--script", path):
            device = example.Device(address(2))
            try:
                for _ in range(count):
                    replies.append(device.ask(example.ZEROING))
            except ConnectionError as error:
                replies.append(type(error).__name__)
            finally:
                device.close()
        return replies

    def test_entries(self):
        lost, extra, reset = self.scripts("scripts: entries")
        self.assertEqual(self.replies(lost, 3), ["", "0", "0"])
        # X2 comes 50 ms after the second reply, once the third request is
        # out: no client can tell it from that request's reply (see Extra lines).
        self.assertEqual(self.replies(extra, 3), ["0", "0", "X2"])
        self.assertEqual(self.replies(reset, 102), ["0"] * 100 + ["ConnectionResetError"])

    def test_a_repeating_list(self):
        every_fifth, every_other = self.scripts("scripts: repeat")
        self.assertEqual(self.replies(every_fifth, 12), (["0"] * 4 + [""]) * 2 + ["0"] * 2)
        # The first 20 requests: every other reply missed (and dropped before
        # the next request); from the 21st the mode answers.
        self.assertEqual(self.replies(every_other, 24), ["0", ""] * 10 + ["0"] * 4)


if __name__ == "__main__":
    unittest.main()
