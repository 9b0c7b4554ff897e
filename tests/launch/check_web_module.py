#!/usr/bin/env python3
"""Checks how the application is put together around the web-page module:

- the executable does not need the web engine (it would load at start, before the first window);
- every symbol the module needs is defined by the executable's exported symbols or by a library
  the module itself needs, so that loading it with every symbol bound cannot fail in the field.

    check_web_module.py EXECUTABLE MODULE
"""
import re
import subprocess
import sys


def run(*args):
    return subprocess.run(args, check=True, capture_output=True, text=True).stdout


def needed(path):
    return re.findall(r"\(NEEDED\)\s+Shared library: \[([^\]]+)\]", run("readelf", "-d", path))


def dynamic_symbols(paths, defined):
    """The dynamic symbols of the files, read by one nm (a run per file costs a tenth of a second
    each, for a hundred libraries)."""
    flag = "--defined-only" if defined else "--undefined-only"
    names = set()
    for line in run("nm", "-D", flag, *paths).splitlines():
        parts = line.split()
        # With several files nm heads each file's part with "<path>:".
        if parts and not (len(parts) == 1 and parts[0].endswith(":")):
            names.add(parts[-1].split("@")[0])
    return names


def library_paths(path):
    """The libraries the dynamic linker would load with `path`, by path (ldd's answer)."""
    paths = []
    for line in run("ldd", path).splitlines():
        match = re.search(r"=>\s+(\S+)", line)
        if match and match.group(1).startswith("/"):
            paths.append(match.group(1))
    return paths


def main():
    executable, module = sys.argv[1], sys.argv[2]
    problems = []
    engine = [name for name in needed(executable) if "WebEngine" in name]
    if engine:
        problems.append(f"{executable} needs {', '.join(engine)}: the web engine would load at start")
    if not any("WebEngine" in name for name in needed(module)):
        problems.append(f"{module} does not need the web engine: the views would not be in the module")
    available = dynamic_symbols([executable] + library_paths(module), defined=True)
    # Weak references (w/v) may stay unresolved.
    undefined = {line.split()[-1].split("@")[0]
                 for line in run("nm", "-D", "--undefined-only", module).splitlines()
                 if line.split() and line.split()[0] == "U"}
    missing = sorted(undefined - available)
    for name in missing:
        problems.append(f"{module}: {name} is defined nowhere the module can reach")
    for problem in problems:
        print(problem)
    print(f"{len(undefined)} symbols needed by the module, {len(missing)} missing")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
