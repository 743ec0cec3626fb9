"""The guide's timeline figure is the one that scripts/draw_timeline.py
draws: the committed file is not edited by hand."""
import importlib.util
import os
import unittest

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))


class Timeline(unittest.TestCase):
    def test_the_committed_figure_is_the_drawn_one(self):
        path = os.path.join(ROOT, "scripts", "draw_timeline.py")
        found = importlib.util.spec_from_file_location("draw_timeline", path)
        module = importlib.util.module_from_spec(found)
        found.loader.exec_module(module)
        with open(os.path.join(ROOT, "docs", "timeline.svg"), encoding="utf-8", newline="") as file:
            self.assertEqual(file.read(), module.draw(),
                             "docs/timeline.svg differs: run scripts/draw_timeline.py")

    def test_the_guide_shows_it(self):
        with open(os.path.join(ROOT, "docs", "protocol.md"), encoding="utf-8") as guide:
            self.assertIn("](timeline.svg)", guide.read())


if __name__ == "__main__":
    unittest.main()
