"""The chart of a run, as written by the chart's own code (through
plot_sample): checked as a document, parsed with xml.etree, and as a
picture, opened in headless Chromium."""
import os
import re
import tempfile
import unittest
import xml.etree.ElementTree as ET

import plotsupport

SVG = "{http://www.w3.org/2000/svg}"
MISSES = [10, 25, 40]
ERRORS = [30, 50]
OTHERS = [45]              # answered, but not with a number
COUNT = 60
INTERVAL_MS = 1000


def by_class(root, name):
    return [e for e in root.iter() if name in (e.get("class") or "").split()]


def path_points(d):
    return [(float(x), float(y)) for x, y in re.findall(r"[ML](-?[\d.]+) (-?[\d.]+)", d)]


def marker_centre(marker):
    if marker.tag == SVG + "rect":
        return (float(marker.get("x")) + float(marker.get("width")) / 2,
                float(marker.get("y")) + float(marker.get("height")) / 2)
    points = [(float(x), float(y)) for x, y in re.findall(r"(-?[\d.]+) (-?[\d.]+)", marker.get("d"))]
    return (sum(p[0] for p in points) / len(points), sum(p[1] for p in points) / len(points))


class Chart(unittest.TestCase):
    """A minute of readings, a second apart, with misses, errors and a reply
    that is not a number."""

    @classmethod
    def setUpClass(cls):
        cls.work = tempfile.TemporaryDirectory()
        cls.svg = os.path.join(cls.work.name, "plot.svg")
        cls.records = plotsupport.run(COUNT, INTERVAL_MS, MISSES, ERRORS, OTHERS)
        plotsupport.write_svg(cls.records, INTERVAL_MS, cls.svg)
        cls.root = ET.parse(cls.svg).getroot()
        axis = cls.root.find(".//*[@id='x-axis']")
        cls.left, cls.right = float(axis.get("x1")), float(axis.get("x2"))
        cls.bottom = float(axis.get("y1"))
        cls.top = float(cls.root.find(".//*[@id='y-axis']").get("y1"))
        ticks = by_class(cls.root, "x-tick")
        cls.x0 = float(ticks[0].get("x"))
        cls.px_per_s = (float(ticks[-1].get("x")) - cls.x0) / float(ticks[-1].text)

    @classmethod
    def tearDownClass(cls):
        cls.work.cleanup()

    def x_of(self, sent_ms):
        """Where the chart puts a time: on the scale of its ticks, from the
        first exchange at tick 0."""
        return self.x0 + (sent_ms - self.records[0][0]) / 1000 * self.px_per_s

    def test_axes_have_units_and_tick_labels(self):
        self.assertEqual(self.root.tag, SVG + "svg")
        self.assertEqual(float(self.root.get("width")), float(self.root.get("viewBox").split()[2]))
        self.assertLess(self.top, self.bottom)
        x_title, = [e.text for e in by_class(self.root, "x-title")]
        self.assertEqual(x_title, "time since 2026-12-26T01:42:19.123Z (s)")
        y_title, = [e.text for e in by_class(self.root, "y-title")]
        self.assertIn("reading", y_title)
        span_s = (self.records[-1][0] - self.records[0][0]) / 1000
        for name, position, low, high in (("x-tick", "x", self.left, self.right),
                                          ("y-tick", "y", self.top, self.bottom)):
            ticks = by_class(self.root, name)
            self.assertGreaterEqual(len(ticks), 3, name)
            values = [float(t.text) for t in ticks]
            places = [float(t.get(position)) for t in ticks]
            self.assertEqual(values, sorted(values), name)
            for place in places:
                self.assertTrue(low - 1 <= place <= high + 5, (name, place))
            if name == "x-tick":
                self.assertEqual(values[0], 0)
                self.assertLessEqual(values[-1], span_s)
                # The run spans the axis, inside its ends.
                self.assertGreater(self.x_of(self.records[0][0]), self.left)
                self.assertLess(self.x_of(self.records[-1][0]), self.right)
                self.assertGreater(self.x_of(self.records[-1][0]), self.right - 20)
                for value, place in zip(values, places):
                    self.assertAlmostEqual(place, self.x_of(self.records[0][0] + value * 1000),
                                           delta=0.2)
            else:
                self.assertEqual(places, sorted(places, reverse=True))  # values go up

    def test_misses_errors_and_other_replies_are_marked_along_the_time_axis(self):
        for name, indices, text in (("miss", MISSES, "miss at 2026-12-26T01:4"),
                                    ("error", ERRORS, "error at 2026-12-26T01:4"),
                                    ("other", OTHERS, "reply not a number at 2026-12-26T01:4")):
            markers = by_class(self.root, name)
            self.assertEqual(len(markers), len(indices), name)
            for marker, index in zip(markers, indices):
                x, y = marker_centre(marker)
                self.assertAlmostEqual(x, self.x_of(self.records[index][0]), delta=0.2)
                self.assertTrue(self.bottom - 48 < y < self.bottom, (name, y))
                tooltip = marker.find(SVG + "title").text
                self.assertTrue(tooltip.startswith(text), tooltip)
        # The two kinds differ in shape and colour.
        self.assertEqual({m.tag for m in by_class(self.root, "miss")}, {SVG + "path"})
        self.assertEqual({m.tag for m in by_class(self.root, "error")}, {SVG + "rect"})
        fills = {g.get("class"): g.get("fill") for g in self.root.iter(SVG + "g")}
        self.assertEqual(len({fills["misses"], fills["errors"], fills["others"]}), 3)
        self.assertTrue(by_class(self.root, "other")[0].find(SVG + "title").text.endswith(": ERR?"))
        # A device's control characters and markup stay text.
        tooltip = by_class(self.root, "error")[0].find(SVG + "title").text
        self.assertTrue(tooltip.endswith(": line too long: <\ufffd[2K> & more"), tooltip)

    def test_series_has_a_point_for_each_numeric_reading(self):
        readings = [r for r in self.records if r[2] == "ok" and r[3] != "ERR?"]
        series, = by_class(self.root, "series")
        points = path_points(series.get("d"))
        self.assertEqual(len(points), len(readings))
        self.assertEqual(len(by_class(self.root, "reading")), len(readings))
        for (x, y), record in zip(points, readings):
            self.assertAlmostEqual(x, self.x_of(record[0]), delta=0.2)
            self.assertTrue(self.top <= y <= self.bottom - 30, y)
        # The line breaks at the misses, errors and other replies: a move for
        # each run of readings.
        self.assertEqual(series.get("d").count("M"), 1 + len(MISSES) + len(ERRORS) + len(OTHERS))

    def test_nothing_is_drawn_beyond_the_axes(self):
        """Every point and marker lies whole between the axes."""
        shapes = by_class(self.root, "reading") + by_class(self.root, "miss") + \
            by_class(self.root, "error") + by_class(self.root, "other")
        self.assertGreater(len(shapes), COUNT - 5)
        for shape in shapes:
            if shape.tag == SVG + "circle":
                r = float(shape.get("r"))
                xs = [float(shape.get("cx")) - r, float(shape.get("cx")) + r]
                ys = [float(shape.get("cy")) - r, float(shape.get("cy")) + r]
            elif shape.tag == SVG + "rect":
                x, y = float(shape.get("x")), float(shape.get("y"))
                xs = [x, x + float(shape.get("width"))]
                ys = [y, y + float(shape.get("height"))]
            else:
                points = [(float(a), float(b)) for a, b in
                          re.findall(r"(-?[\d.]+) (-?[\d.]+)", shape.get("d"))]
                xs, ys = [p[0] for p in points], [p[1] for p in points]
            self.assertTrue(self.left < min(xs) and max(xs) < self.right, (shape.tag, xs))
            self.assertTrue(self.top < min(ys) and max(ys) < self.bottom, (shape.tag, ys))

    def test_first_errors_are_listed_under_the_chart(self):
        lines = [e.text for e in by_class(self.root, "listed-error")]
        self.assertEqual(lines[0], "the first errors:")
        self.assertEqual(len(lines), 1 + len(ERRORS))
        for line in lines[1:]:
            self.assertRegex(line, r"^2026-12-26T01:4\d:\d\d\.\d{3}Z: line too long: "
                                   "<\ufffd\[2K> & more$")
        caption_y = max(float(e.get("y")) for e in by_class(self.root, "caption"))
        self.assertGreater(float(by_class(self.root, "listed-error")[0].get("y")), caption_y)

    def test_caption_is_the_summary_of_the_run(self):
        lines = [e.text for e in by_class(self.root, "caption")]
        answered = COUNT - len(MISSES) - len(ERRORS)
        self.assertEqual(lines[0], "%d exchanges: %d answered, %d misses, %d errors"
                         % (COUNT, answered, len(MISSES), len(ERRORS)))
        self.assertTrue(lines[1].startswith("readings: %d numeric, minimum 12.3"
                                            % (answered - len(OTHERS))), lines[1])
        self.assertTrue(lines[2].startswith("reply time: median 0.3"), lines[2])
        self.assertEqual(lines[3], "interval 1000 ms: no exchange overran it")
        self.assertEqual(self.root.find(SVG + "title").text, "sorvin-cli measure 127.0.0.1")

    def test_browser_draws_the_chart(self):
        png = os.path.join(self.work.name, "plot.png")
        width, height = plotsupport.svg_size(self.svg)
        plotsupport.screenshot(self.svg, png, width, height)
        shot_width, shot_height, rows = plotsupport.read_png(png)
        self.assertEqual((shot_width, shot_height), (width, height))
        drawn = sum(1 for row in rows for pixel in row if pixel != plotsupport.WHITE)
        self.assertGreater(drawn, width * height // 50)
        lane = [pixel for row in rows[int(self.bottom) - 40:int(self.bottom)] for pixel in row]
        for colour, markers in ((plotsupport.MISS, MISSES), (plotsupport.ERROR, ERRORS)):
            self.assertGreaterEqual(lane.count(colour), 20 * len(markers), colour)
        dots = sum(row.count(plotsupport.SERIES) for row in rows[int(self.top):int(self.bottom)])
        self.assertGreaterEqual(dots, 10 * (COUNT - len(MISSES) - len(ERRORS) - len(OTHERS)))


class LongRun(unittest.TestCase):
    """200,000 exchanges 10 ms apart: the chart keeps a bounded number of
    columns, and every miss still shows."""

    def test_chart_of_a_long_run_is_bounded(self):
        misses = range(500, 200000, 997)
        with tempfile.TemporaryDirectory() as work:
            svg = os.path.join(work, "plot.svg")
            plotsupport.write_svg(plotsupport.run(200000, 10, misses), 10, svg)
            size = os.path.getsize(svg)
            root = ET.parse(svg).getroot()
        self.assertLess(size, 500000)
        points = path_points(by_class(root, "series")[0].get("d"))
        self.assertLessEqual(len(points), 2 * 1024)
        self.assertGreater(len(points), 1024)
        self.assertEqual(by_class(root, "reading"), [])  # no dots on a dense line
        marked = sum(int(m.find(SVG + "title").text.split()[0]) if "misses" in
                     m.find(SVG + "title").text else 1 for m in by_class(root, "miss"))
        self.assertEqual(marked, len(misses))
        # Each miss, in a column among readings, still breaks the line.
        d = by_class(root, "series")[0].get("d")
        self.assertEqual(d.count("M"), 1 + len(by_class(root, "miss")), d[:300])
        self.assertTrue(by_class(root, "x-title")[0].text.endswith("(min)"))


if __name__ == "__main__":
    unittest.main()
