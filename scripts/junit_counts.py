#!/usr/bin/python3
"""Counts the results in one JUnit file of ctest (--output-junit) and prints
them as one line: "PASSED FAILED SKIPPED".

A test that ran and passed counts as passed. One that failed or timed out
counts as failed, and so does one that ctest could not start (its program or
a file it requires missing), as ctest's own summary has it. One that skipped
itself (SKIP_RETURN_CODE, SKIP_REGULAR_EXPRESSION) or is disabled counts as
skipped. Exits non-zero when the file cannot be read."""

import sys
import xml.etree.ElementTree as ElementTree


def outcome(case):
    status = case.get("status")
    if status == "run":
        return "passed"
    if status == "disabled":
        return "skipped"
    if status == "notrun":
        skipped = case.find("skipped")
        reason = "" if skipped is None else skipped.get("message", "")
        return "skipped" if reason.startswith("SKIP_") else "failed"
    return "failed"


def main(path):
    counts = {"passed": 0, "failed": 0, "skipped": 0}
    for case in ElementTree.parse(path).getroot().iter("testcase"):
        counts[outcome(case)] += 1
    print(counts["passed"], counts["failed"], counts["skipped"])


if __name__ == "__main__":
    if len(sys.argv) != 2:
        sys.exit("usage: junit_counts.py FILE")
    try:
        main(sys.argv[1])
    except (OSError, ElementTree.ParseError) as error:
        sys.exit(f"junit_counts.py: {error}")
