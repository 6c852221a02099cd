#!/usr/bin/env python3
"""After a test run, prints the last lines of each failed test's output from ctest's log under the
build folder given (Testing/Temporary/LastTest.log), then the failed tests' names again: the end of
a long run's output then shows why each test failed."""
import re
import sys
from pathlib import Path

LINES = 20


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
    print("\nThe last lines of each failed test's output:")
    for name, output in failed:
        print(f"\n== {name}")
        for line in output[-LINES:]:
            print("   " + line[:300])
    print("\nFailed: " + ", ".join(name for name, _ in failed))
    return 0


if __name__ == "__main__":
    sys.exit(main())
