"""lxi-tools' raw mode against the simulator and against a recorder of the
bytes it sends: the guide's command works, and its pitfalls are as the
guide says."""
import re
import shutil
import socket
import subprocess
import threading
import unittest

from clientsupport import address, PORT, Simulator, is_reading

MEASURE = "SDO? 0x44f0,4LF"
ZEROING = "SDO 0x4410,4,0LF"


def lxi(address, command, timeout="1", check=True):
    run = subprocess.run(["lxi", "scpi", "--raw", "--address", address, "--port", str(PORT),
                          "--timeout", timeout, command],
                         capture_output=True, timeout=30, check=check)
    return run if not check else run.stdout


class Recorder:
    """Takes one connection, records what comes, answers each LF with 0 CR LF."""

    def __init__(self, address):
        self.listener = socket.create_server((address, PORT))
        self.listener.settimeout(10)
        self.received = b""
        self.thread = threading.Thread(target=self._serve)
        self.thread.start()

    def _serve(self):
        connection, _ = self.listener.accept()
        connection.settimeout(5)
        with connection:
            while chunk := connection.recv(4096):
                self.received += chunk
                if chunk.endswith(b"\n"):
                    connection.sendall(b"0\r\n")

    def finish(self):
        self.thread.join(15)
        self.listener.close()
        return self.received


@unittest.skipUnless(shutil.which("lxi"), "lxi-tools are not installed")
class Lxi(unittest.TestCase):
    def test_measure_prints_the_reply_with_its_cr_lf(self):
        with Simulator(address(0)):
            output = lxi(address(0), MEASURE)
        self.assertTrue(output.endswith(b"\r\n"), output)
        self.assertTrue(is_reading(output[:-2].decode("ascii")), output)

    def test_sends_lf_alone_and_reads_no_reply_without_a_question_mark(self):
        for command, output in ((MEASURE, b"0\r\n"), (ZEROING, b"")):
            with self.subTest(command):
                recorder = Recorder(address(1))
                self.assertEqual(lxi(address(1), command), output)
                self.assertEqual(recorder.finish(), command.encode("ascii") + b"\n")

    def test_interactive_mode_sends_no_line_end(self):
        # What is typed goes out without CR or LF, each command glued to the
        # one before; the device answers none, and lxi still ends with 0.
        typed = (MEASURE + "\n" + MEASURE + "\n").encode("ascii")
        recorder = Recorder(address(1))
        run = subprocess.run(["lxi", "scpi", "--raw", "-i", "--address", address(1), "--port",
                              str(PORT), "--timeout", "1"], input=typed, capture_output=True,
                             timeout=30)
        self.assertEqual(recorder.finish(), (MEASURE + MEASURE).encode("ascii"))
        self.assertEqual(run.returncode, 0)
        self.assertEqual(run.stdout.count(b"Error: Timeout") + run.stderr.count(b"Error: Timeout"),
                         2, run)

    def test_time_outs_are_whole_seconds(self):
        # 300 ms late: --timeout 1 waits for it, a time-out under a second
        # counts as 0 and gives up at once.
        with Simulator(address(0), "delay=300"):
            self.assertTrue(is_reading(lxi(address(0), MEASURE).decode("ascii").strip()))
            for timeout in ("0.5", "0.1"):
                with self.subTest(timeout):
                    run = lxi(address(0), MEASURE, timeout, check=False)
                    self.assertEqual(run.returncode, 1)
                    self.assertIn(b"Error: Timeout", run.stderr)

    def test_a_refused_connection_ends_it_by_sigpipe(self):
        run = lxi(address(1), MEASURE, check=False)  # nothing listens there
        self.assertEqual((run.returncode, run.stdout), (-13, b""))


if __name__ == "__main__":
    unittest.main()
