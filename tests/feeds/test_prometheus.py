"""--metrics for the node exporter's textfile collector: the recipe of
docs/cli.md checked by promtool and served by a real prometheus-node-exporter,
a file that no reader ever sees half written, and a file that cannot be
written."""
import json
import os
import re
import shutil
import subprocess
import tempfile
import threading
import unittest

from feedsupport import end_recipe, Exporter, Simulator, address, program, run_recipe

HOST = address(0)
RUN_LIMIT = 60


def sample(text, name):
    """The value of the sample name{address="HOST"} in an exposition text."""
    found = re.search(r"^%s\{address=\"%s\"\} (\S+)$" % (re.escape(name), re.escape(HOST)),
                      text, re.M)
    if not found:
        raise AssertionError("no sample %s for %s in:\n%s" % (name, HOST, text))
    return float(found.group(1))


class Prometheus(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.mkdtemp(prefix="sorvin-prometheus-")
        self.addCleanup(shutil.rmtree, self.folder, True)
        self.textfiles = os.path.join(self.folder, "textfiles")
        os.mkdir(self.textfiles)

    def script(self, entries):
        path = os.path.join(self.folder, "script.json")
        with open(path, "w", encoding="utf-8") as file:
            file.write(entries)
        return path

    # A miss, a reply that is no number, then readings: promtool finds the
    # file sound, and the node exporter serves the counters and the last
    # reading as the run printed it.
    def test_the_recipe_feeds_the_node_exporter(self):
        script = self.script('[{"action": "silent"}, {"reply": "OVERLOAD"}]')
        with Simulator(HOST, self.folder, "--script", script):
            recipe = run_recipe("prometheus", HOST, self.folder,
                                [("/var/lib/prometheus/node-exporter", self.textfiles)])
            self.addCleanup(end_recipe, recipe)
            out, err = recipe.communicate(timeout=RUN_LIMIT)
        self.assertEqual(recipe.returncode, 1, err)  # the miss
        replies = out.decode().splitlines()
        self.assertEqual(len(replies), 50)
        self.assertEqual(replies[:2], ["", "OVERLOAD"])
        path = os.path.join(self.textfiles, "sorvin.prom")
        with open(path, "rb") as file:
            check = subprocess.run([program("promtool", "prometheus"), "check", "metrics"],
                                   stdin=file, capture_output=True, timeout=30)
        self.assertEqual((check.returncode, check.stdout, check.stderr), (0, b"", b""))
        with Exporter(HOST, self.textfiles, self.folder) as exporter:
            served = exporter.scrape()
        self.assertRegex(served, r"(?m)^node_textfile_scrape_error 0$")
        self.assertEqual(sample(served, "sorvin_exchanges_total"), 50)
        self.assertEqual(sample(served, "sorvin_misses_total"), 1)
        self.assertEqual(sample(served, "sorvin_errors_total"), 0)
        self.assertEqual(sample(served, "sorvin_reconnects_total"), 0)
        self.assertEqual(sample(served, "sorvin_reply_duration_seconds_count"), 49)
        self.assertEqual(sample(served, "sorvin_reading"), float(replies[-1]))
        self.assertIn('sorvin_reply_duration_seconds_bucket{address="%s",le="+Inf"} 49' % HOST,
                      served)

    # A reader that keeps reading the file while a run replaces it (ten times
    # a second) finds it whole every time, and no other .prom file in
    # the folder, where the collector would read it.
    def test_no_reader_sees_the_file_half_written(self):
        path = os.path.join(self.textfiles, "sorvin.prom")
        last_line = re.compile(r'sorvin_reply_duration_seconds_count\{address="%s"\} \d+\n\Z'
                               % re.escape(HOST))
        done = threading.Event()
        seen = {"reads": 0, "bad": [], "others": set()}

        def read():
            while not done.is_set():
                others = [n for n in os.listdir(self.textfiles) if n.endswith(".prom")]
                seen["others"].update(set(others) - {"sorvin.prom"})
                try:
                    with open(path, encoding="utf-8") as file:
                        text = file.read()
                except FileNotFoundError:
                    continue
                seen["reads"] += 1
                if not last_line.search(text) and len(seen["bad"]) < 3:
                    seen["bad"].append(text)

        with Simulator(HOST, self.folder):
            reader = threading.Thread(target=read)
            reader.start()
            try:
                run = subprocess.run([os.environ["SORVIN_CLI"], "measure", HOST, "--count", "300",
                                      "--interval", "10", "--metrics", path],
                                     capture_output=True, timeout=RUN_LIMIT)
            finally:
                done.set()
                reader.join()
        self.assertEqual(run.returncode, 0, run.stderr)
        self.assertGreater(seen["reads"], 0)
        self.assertEqual(seen["bad"], [])
        self.assertEqual(seen["others"], set())
        with open(path, encoding="utf-8") as file:
            self.assertIn('sorvin_exchanges_total{address="%s"} 300\n' % HOST, file.read())

    # The records are the run's output: a metrics file that cannot be written
    # is said once, the run goes on, and its status says it.
    def test_a_file_that_cannot_be_written(self):
        path = os.path.join(self.folder, "gone", "sorvin.prom")
        with Simulator(HOST, self.folder):
            run = subprocess.run([os.environ["SORVIN_CLI"], "measure", HOST, "--count", "3",
                                  "--metrics", path], capture_output=True, timeout=RUN_LIMIT)
        self.assertEqual(run.returncode, 4)
        self.assertEqual(len(run.stdout.decode().splitlines()), 3)
        self.assertEqual(run.stderr.decode(),
                         "sorvin-cli: the metrics could not be written to %s: "
                         "No such file or directory\n" % path)


    # A write that fails and then works again: the message is said once, and
    # the file holds the run's end, so the status is the exchanges'.
    def test_a_file_that_can_be_written_again(self):
        folder = os.path.join(self.folder, "later")
        path = os.path.join(folder, "sorvin.prom")
        with Simulator(HOST, self.folder):
            run = subprocess.Popen([os.environ["SORVIN_CLI"], "measure", HOST, "--count", "30",
                                    "--interval", "50", "--metrics", path],
                                   stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
            try:
                said = run.stderr.readline().decode()
                os.mkdir(folder)
                rest = run.communicate(timeout=RUN_LIMIT)[1].decode()
            finally:
                if run.poll() is None:
                    run.kill()
                    run.wait()
        self.assertEqual(said, "sorvin-cli: the metrics could not be written to %s: "
                               "No such file or directory\n" % path)
        self.assertEqual((run.returncode, rest), (0, ""))
        with open(path, encoding="utf-8") as file:
            self.assertIn('sorvin_exchanges_total{address="%s"} 30\n' % HOST, file.read())


    # A device reset in the middle of a run with --reconnect: the file counts
    # the failed exchange as an error and the new connection as a reconnect,
    # as the records have them.
    def test_a_reconnect_is_counted(self):
        path = os.path.join(self.textfiles, "sorvin.prom")
        script = self.script('[{}, {}, {"action": "reset"}]')
        with Simulator(HOST, self.folder, "--script", script):
            run = subprocess.run([os.environ["SORVIN_CLI"], "measure", HOST, "--count", "5",
                                  "--reconnect", "--format", "json", "--metrics", path],
                                 capture_output=True, timeout=RUN_LIMIT)
        statuses = [json.loads(line)["status"] for line in run.stdout.decode().splitlines()]
        self.assertIn("reconnected", statuses, run.stderr)
        with open(path, encoding="utf-8") as file:
            text = file.read()
        self.assertEqual(sample(text, "sorvin_reconnects_total"), statuses.count("reconnected"))
        self.assertEqual(sample(text, "sorvin_errors_total"), statuses.count("error"))
        self.assertEqual(sample(text, "sorvin_exchanges_total"),
                         len(statuses) - statuses.count("reconnected"))
        self.assertEqual(sample(text, "sorvin_reply_duration_seconds_count"), statuses.count("ok"))


if __name__ == "__main__":
    unittest.main()
