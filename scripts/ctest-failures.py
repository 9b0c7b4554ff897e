#!/usr/bin/env python3
"""A short account of the tests that failed in the last CTest run, for the end of a long log.

Reads <build>/Testing/Temporary/LastTest.log and prints, for each test that did not pass, its
result, the GoogleTest cases that failed with their first failure lines, and of a crash report
the crash line and the crashing thread's frames (from gdb's report when there is one, else from
the handler's own backtrace).

    scripts/ctest-failures.py <build-dir> [max-lines-per-test]
"""
import re
import sys
from pathlib import Path


def sections(text):
    """(test name, output lines, result line) of every test in the log."""
    for match in re.finditer(r"^\d+/\d+ Testing: (\S+)\n(.*?)^\"\1\" end time", text, re.S | re.M):
        name, body = match.group(1), match.group(2)
        output = body.split("Output:\n", 1)[-1].split("<end of output>", 1)[0]
        result = ""
        for line in body.splitlines():
            if line.startswith("Test Passed") or line.startswith("Test Pass Reason") or line.startswith("Test Failed") \
                    or "Exception" in line:
                result = line.strip()
        yield name, output.splitlines(), result


def crashing_thread(lines, start):
    """The frames of the thread whose stack holds the signal handler, from gdb's report."""
    thread = []
    for line in lines[start:]:
        if line.startswith("*** end of the crash report"):
            break
        if line.startswith("Thread "):
            if any("<signal handler called>" in frame for frame in thread):
                return thread
            thread = [line]
        elif thread and line.startswith("#"):
            thread.append(line)
    return thread if any("<signal handler called>" in frame for frame in thread) else []


def excerpt(lines, limit):
    out = []
    failures = [i for i, line in enumerate(lines) if line.startswith("[  FAILED  ]") and " ms)" in line]
    for i in failures[:5]:
        out.append(lines[i])
        # The case's own failures lie between its start and its end, each with its message and,
        # under SCOPED_TRACE, the trace that says which pass of a loop it was.
        start = i
        while start > 0 and not lines[start].startswith("[ RUN      ]"):
            start -= 1
        shown = 0
        for j in range(start, i):
            if not lines[j].endswith(": Failure") or shown == 4:
                continue
            shown += 1
            block = [lines[j]]
            for line in lines[j + 1:j + 14]:
                if line.startswith("[") or not line.strip() or line.endswith(": Failure"):
                    break
                block.append(line)
            out.extend("    " + line for line in block)
    for i, line in enumerate(lines):
        if line.startswith("*** crash:"):
            out.append(line)
            frames = crashing_thread(lines, i)
            if frames:  # from the handler's frame on: the frames above it are the report's own
                handler = next(k for k, frame in enumerate(frames) if "<signal handler called>" in frame)
                frames = frames[:1] + frames[handler:]
            else:  # no gdb: the handler's own backtrace follows the crash line
                frames = [l for l in lines[i + 1:i + 40] if not l.startswith("***")][:30]
            out.extend("    " + frame for frame in frames)
            break
    if not out:
        out = lines[-10:]
    return out[:limit]


def main():
    build = Path(sys.argv[1] if len(sys.argv) > 1 else "build")
    limit = int(sys.argv[2]) if len(sys.argv) > 2 else 60
    log = build / "Testing" / "Temporary" / "LastTest.log"
    if not log.is_file():
        return 0
    text = log.read_text(errors="replace")
    for name, lines, result in sections(text):
        if result.startswith("Test Pass"):  # passed, or skipped ("Test Pass Reason")
            continue
        print(f"---- {name}: {result or 'no result'}")
        for line in excerpt(lines, limit):
            print(line[:300])
    return 0


if __name__ == "__main__":
    sys.exit(main())
