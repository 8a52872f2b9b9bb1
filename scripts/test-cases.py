#!/usr/bin/env python3
"""What the test programs' cases did in the last ctest run of a build folder.

    scripts/test-cases.py [build folder]

ctest runs each test program as one entry, which passes when its cases skip: each program
writes a report of its cases (GTEST_OUTPUT in its environment), and this reads them all. It
prints ", N cases run, M skipped (their names)" for the summary line, says on stderr why each
skipped, and exits with 1 when a case skipped or was disabled, or a program wrote no report:
on the machine scripts/setup.sh prepared, every case runs.
"""
import json
import subprocess
import sys
import xml.etree.ElementTree as ET


def reports(build):
    """(test, report file) of every ctest entry that writes a report of its cases."""
    listing = subprocess.run(["ctest", "--test-dir", build, "--show-only=json-v1"],
                             check=True, capture_output=True, text=True).stdout
    for test in json.loads(listing)["tests"]:
        for prop in test.get("properties", []):
            if prop["name"] != "ENVIRONMENT":
                continue
            for entry in prop["value"]:
                if entry.startswith("GTEST_OUTPUT=xml:"):
                    yield test["name"], entry[len("GTEST_OUTPUT=xml:"):]


def main():
    build = sys.argv[1] if len(sys.argv) > 1 else "build/dev"
    ran, skipped, silent = 0, [], []
    for test, path in reports(build):
        try:
            cases = list(ET.parse(path).getroot().iter("testcase"))
        except (OSError, ET.ParseError) as e:
            silent.append(test)
            print(f"{test}: no report of its cases: {e}", file=sys.stderr)
            continue
        for case in cases:
            name = f"{case.get('classname')}.{case.get('name')}"
            mark = case.find("skipped")
            if case.get("status") == "notrun":
                why = "disabled"
            elif case.get("result") == "skipped" or mark is not None:
                # gtest's message is the place of the skip, a line break, then the reason.
                why = (mark.get("message", "") if mark is not None else "").split("\n")[-1].strip()
                why = why or "skipped"
            else:
                ran += 1
                continue
            skipped.append(name)
            print(f"{name} ({test}) did not run: {why}", file=sys.stderr)
    line = f", {ran} cases run, {len(skipped)} skipped"
    if skipped:
        line += " (" + ", ".join(skipped) + ")"
    if silent:
        line += f", {len(silent)} programs without a report (" + ", ".join(silent) + ")"
    print(line, end="")
    return 1 if skipped or silent else 0


if __name__ == "__main__":
    sys.exit(main())
