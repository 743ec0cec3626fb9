"""sorvin-cli's csv records (written through csv_sample with the tool's own
formatting) read back by Python's csv module and by pandas: every reply and
message comes back as it was, one row a record, whatever control characters
it holds; NUL comes back as the four characters \\x00."""
import csv
import io
import os
import subprocess
import unittest

import pandas

REPLIES = [
    "12.5", "", "a\x00b", "\x00", "\x7f", "1\x7f2", "x,y", 'say "hi"', "cr\rlf\nend",
    "\x1b[2K", "tab\there", "\x01\x02\x1f", "Zeilenl\u00e4nge \ufffd", "a\\x00b", "-0.5",
]
COLUMNS = ["timestamp", "duration_ms", "status", "reply", "error", "error_code", "address"]


def read_back(reply):
    return reply.replace("\x00", "\\x00")


class CsvReadBack(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        replies = "".join(r.encode().hex() + "\n" for r in REPLIES)
        cls.data = subprocess.run([os.environ["CSV_SAMPLE"]], input=replies.encode(),
                                  capture_output=True, check=True).stdout

    def check_rows(self, rows, how):
        self.assertEqual(len(rows), 2 * len(REPLIES), how)
        for i, reply in enumerate(REPLIES):
            answered, failed = rows[2 * i], rows[2 * i + 1]
            self.assertEqual(answered["status"], "ok", how)
            self.assertEqual(answered["reply"], read_back(reply), f"{how}: {reply!r}")
            self.assertEqual(answered["error"], "", how)
            self.assertEqual(failed["error"], read_back(reply), f"{how}: {reply!r}")
            self.assertEqual(failed["error_code"], "socket", how)
            self.assertEqual(failed["address"], "127.0.0.1", how)

    def test_python_csv_module(self):
        reader = csv.DictReader(io.StringIO(self.data.decode("utf-8"), newline=""))
        self.assertEqual(reader.fieldnames, COLUMNS)
        self.check_rows(list(reader), "csv module")

    def test_pandas_both_engines(self):
        for engine in ("c", "python"):
            frame = pandas.read_csv(io.BytesIO(self.data), dtype=str, keep_default_na=False,
                                    engine=engine)
            self.assertEqual(list(frame.columns), COLUMNS, engine)
            self.check_rows(frame.to_dict("records"), f"pandas {engine}")


if __name__ == "__main__":
    unittest.main()
