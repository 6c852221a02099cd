#!/usr/bin/env python3
"""After a test run, prints why each failed test failed, from ctest's log under the build folder
given (Testing/Temporary/LastTest.log): its failures and crash messages, else the last lines of its
output; then the failed tests' names again. The end of a long run's output then shows the causes."""
import re
import sys
from pathlib import Path

LINES = 20


MARKS = ("Failure", "[  FAILED  ]", "terminate called", "ERROR: AddressSanitizer", "runtime error:", "Abort", "Killed")


def Findings(aOutput):
    """The lines that tell why the test failed: each failure with the lines after it, the crash
    messages; the output's last lines when it has none."""
    found = []
    for i, line in enumerate(aOutput):
        if any(mark in line for mark in MARKS):
            found.extend(aOutput[i:i + 4] if "Failure" in line else [line])
    return found or aOutput[-LINES:]


def main() -> int:
    log = Path(sys.argv[1]) / "Testing" / "Temporary" / "LastTest.log"
    if not log.is_file():
        return 0
    failed = []
    name, output, reading = None, [], False
    for line in log.read_text(errors="replace").splitlines():
        started = re.match(r"^\d+/\d+ Testing: (.*)$", line)
        if started:
            name, output, reading = started.group(1), [], False
        elif name is None:
            continue
        elif line == "Output:":
            reading = True
        elif line == "<end of output>":
            reading = False
        elif reading:
            if output or not line.startswith("-----"):
                output.append(line)
        elif line.startswith("Test Failed"):
            failed.append((name, output))
            name = None
        elif line.startswith("Test Passed"):
            name = None
    if not failed:
        return 0
    print("\nWhy each failed test failed (its failures, else the last lines of its output):")
    for name, output in failed:
        print(f"\n== {name}")
        for line in Findings(output)[:LINES]:
            print("   " + line[:300])
    print("\nFailed: " + ", ".join(name for name, _ in failed))
    return 0


if __name__ == "__main__":
    sys.exit(main())
