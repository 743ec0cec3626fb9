"""last_line.sh, as the test command uses it: the line that its command
leaves in a file comes last, after what a process still holding the command's
output writes on its way out, and the command's status is kept."""
import os
import subprocess
import tempfile
import time
import unittest

RUN_LIMIT = 30  # seconds: a run still going by then hangs


def last_line(command, drain_seconds=None):
    """last_line.sh run on a bash command, which may write its line to $LINE;
    (status, output lines, errors, seconds taken)."""
    with tempfile.TemporaryDirectory() as folder:
        line = os.path.join(folder, "line.txt")
        environment = dict(os.environ, LINE=line)
        if drain_seconds is not None:
            environment["LAST_LINE_DRAIN_SECONDS"] = str(drain_seconds)
        started = time.monotonic()
        run = subprocess.run([os.environ["SORVIN_LAST_LINE"], line, "--", "bash", "-c", command],
                             capture_output=True, text=True, env=environment, timeout=RUN_LIMIT)
        return run.returncode, run.stdout.splitlines(), run.stderr, time.monotonic() - started


class LastLine(unittest.TestCase):
    def test_the_line_comes_after_what_a_leftover_process_writes(self):
        # A process that outlives the command and writes later, as Wine's may
        # while its session ends; it writes only once the command has ended.
        status, lines, errors, _ = last_line(
            '(while [[ ! -e "$LINE.gone" ]]; do sleep 0.05; done; echo late; echo late-error >&2) &'
            'echo early; echo "3 passed, 1 failed" >"$LINE"; trap "touch $LINE.gone" EXIT; exit 4')
        self.assertEqual(status, 4)
        self.assertEqual(lines, ["early", "late", "3 passed, 1 failed"])
        self.assertEqual(errors, "late-error\n")

    def test_an_output_held_for_ever_is_waited_for_no_longer_than_the_limit(self):
        status, lines, errors, took = last_line(
            'sleep 8 & echo "0 passed, 0 failed" >"$LINE"', drain_seconds=1)
        self.assertEqual(status, 0)
        self.assertEqual(lines, ["0 passed, 0 failed"])
        self.assertIn("output still held open 1 s after the command ended", errors)
        self.assertLess(took, 6)  # the holder lets go after 8 s

    def test_a_command_that_leaves_no_line_fails(self):
        for command, expected in (("exit 0", 1), ("exit 3", 3)):
            with self.subTest(command):
                status, lines, errors, _ = last_line(command)
                self.assertEqual((status, lines), (expected, []))
                self.assertIn("the command left no last line", errors)


if __name__ == "__main__":
    unittest.main()
