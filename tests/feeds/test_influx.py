"""--format influx into a real InfluxDB through its HTTP write endpoint, the
points read back with a query: the recipes of docs/cli.md (into a file, then
one request; point by point, through a restart of the database), the device's
odd text, and back-to-back records, each a point of its own."""
import os
import re
import shutil
import subprocess
import tempfile
import unittest
import urllib.request

from feedsupport import end_recipe, Influx, Simulator, address, run_recipe, wait_for

HOST = address(0)
RUN_LIMIT = 90

# Replies that the line protocol must carry as they are: quotes, a backslash
# at the end, the protocol's separators, a NUL, an exponent.
ODD = ['say "hi", a=b c\\', "", "1.5E-3", "x\x00y"]


def script(folder):
    path = os.path.join(folder, "script.json")
    entries = ['{"reply": "%s"}' % ODD[0].replace("\\", "\\\\").replace('"', '\\"'),
               '{"reply": ""}', '{"reply": "1.5E-3"}', '{"raw": "78 00 79 0d 0a"}',
               '{"action": "silent"}']
    with open(path, "w", encoding="utf-8") as file:
        file.write("[" + ", ".join(entries) + "]")
    return path


def sim_requests(folder):
    with open(os.path.join(folder, "device_sim.log"), encoding="utf-8", errors="replace") as log:
        return len(re.findall(r" -> |silent", log.read()))


class InfluxFeed(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.mkdtemp(prefix="sorvin-influx-")
        self.addCleanup(shutil.rmtree, self.folder, True)

    def check_points(self, points, count):
        self.assertEqual(len(points), count)
        times = [point["time"] for point in points]
        self.assertEqual(times, sorted(set(times)))
        self.assertEqual({point["address"] for point in points}, {HOST})
        return points

    # Into a file, then one request: every record a point, the device's text
    # as it came, a value only for numbers, the miss a timeout.
    def test_the_file_recipe(self):
        with Simulator(HOST, self.folder, "--script", script(self.folder)), \
                Influx(HOST, self.folder) as influx:
            recipe = run_recipe("influx file", HOST, self.folder)
            self.addCleanup(end_recipe, recipe)
            out, err = recipe.communicate(timeout=RUN_LIMIT)
            self.assertEqual(recipe.returncode, 0, err)
            points = self.check_points(influx.points(), 50)
        self.assertEqual([p["reply"] for p in points[:4]], ODD)
        self.assertEqual([p["value"] for p in points[:4]], [None, None, 0.0015, None])
        self.assertEqual([p["status"] for p in points[:5]], ["ok"] * 4 + ["timeout"])
        self.assertTrue(all(p["status"] == "ok" and p["value"] is not None for p in points[5:]))
        with open(os.path.join(self.folder, "run.lp"), encoding="utf-8") as file:
            lines = file.read().splitlines()
        self.assertEqual([p["time"] for p in points], [int(l.rsplit(" ", 1)[1]) for l in lines])

    # Back to back, many records fall in one millisecond: each is a point of
    # its own all the same.
    def test_back_to_back_records_are_points_of_their_own(self):
        with Simulator(HOST, self.folder), Influx(HOST, self.folder) as influx:
            run = subprocess.run([os.environ["SORVIN_CLI"], "measure", HOST, "--count", "300",
                                  "--format", "influx"], capture_output=True, timeout=RUN_LIMIT)
            self.assertEqual(run.returncode, 0, run.stderr)
            request = urllib.request.Request(influx.url("write", db="lab"), data=run.stdout)
            with urllib.request.urlopen(request, timeout=30) as answer:
                self.assertEqual(answer.status, 204)
            self.check_points(influx.points(), 300)

    # Point by point, the database stopped in the middle of the run and
    # started again: every point arrives, in order.
    def test_the_live_recipe_outlasts_a_restart(self):
        with Simulator(HOST, self.folder):
            influx = Influx(HOST, self.folder).start()
            try:
                recipe = run_recipe("influx live", HOST, self.folder)
                self.addCleanup(end_recipe, recipe)
                wait_for(lambda: len(influx.points()) >= 10, "10 points in the database",
                         RUN_LIMIT)
                influx.stop()
                wait_for(lambda: sim_requests(self.folder) >= 25, "25 requests", RUN_LIMIT)
                influx.start()
                out, err = recipe.communicate(timeout=RUN_LIMIT)
                self.assertEqual(recipe.returncode, 0, err)
                self.check_points(influx.points(), 50)
            finally:
                influx.stop()


if __name__ == "__main__":
    unittest.main()
