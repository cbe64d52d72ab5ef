#!/usr/bin/env python3
"""Lists the tests that CTest skipped, each with the reason it gave.

usage: scripts/ctest-skips.py LABEL=JUNIT-REPORT...

Each report is one that `ctest --output-junit` wrote; LABEL (the build
directory, say) is shown beside each test. A GoogleTest test gives its
reason after the "Skipped" line of its output (what GTEST_SKIP() was told);
a script test (SKIP_RETURN_CODE) gives it as its last line of output, a
leading "SKIP:" left off. One line each, in the order the reports name them:

    skipped  PrivilegeTest.WhatARootRun... (build): needs root: ...
"""
import sys
import xml.etree.ElementTree as ElementTree


def reason(output):
    lines = [line.strip() for line in output.replace("\r", "").split("\n")]
    if any(line.startswith("[  SKIPPED ]") for line in lines):
        # GoogleTest: "<file>:<line>: Skipped", the message, "[  SKIPPED ] <test>".
        words = []
        taking = False
        for line in lines:
            if line.endswith(": Skipped"):
                taking = True
            elif line.startswith("[  SKIPPED ]"):
                if taking:
                    break
            elif taking and line:
                words.append(line)
        return " ".join(words) or "no reason given"
    said = [line for line in lines if line]
    if not said:
        return "no reason given"
    last = said[-1]
    return last[len("SKIP:"):].strip() if last.startswith("SKIP:") else last


def main(arguments):
    if not arguments or any("=" not in argument for argument in arguments):
        print(__doc__.split("\n\n")[1], file=sys.stderr)
        return 2
    for argument in arguments:
        label, report = argument.split("=", 1)
        try:
            cases = ElementTree.parse(report).getroot().iter("testcase")
        except (OSError, ElementTree.ParseError) as error:
            print(f"skipped  (cannot read the report of {label}: {error})")
            continue
        for case in cases:
            if case.find("skipped") is None:
                continue
            output = case.findtext("system-out") or ""
            print(f"skipped  {case.get('name')} ({label}): {reason(output)}")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
