#!/usr/bin/env python3
"""Fails on any include or link that points up a layer, or across folders of one engine layer.

Layers, lowest first. A folder may use its own layer's folder and every lower layer. Within an
engine layer (up to the engines above the file model) folders do not use each other, so that no
two engine folders can form a cycle; window and page folders of one layer may use each other.
A subfolder not listed belongs to its parent's layer.
"""
import pathlib
import re
import sys

LAYERS = [
    ("platform", ["platform"]),
    ("model", ["model"]),
    ("app", ["app"]),
    ("net", ["net"]),
    ("account and files", ["account", "files"]),
    # The transfer engine owns the shared task record that the upload engine works on.
    ("transfer engine", ["transfer"]),
    ("engines", ["upload", "offline", "share", "settings", "media", "audio", "video", "net/webview", "ui/core",
                 "fileactions/core", "viewers/core", "backup", "social/core"]),
    ("ui kit", ["platform/ui", "ui", "ui/webview", "net/webview/windows"]),
    ("windows and pages", ["account/windows", "settings/windows", "media/windows", "share/windows",
                           "offline/windows", "offline/extract/windows", "upload/windows", "transfer/windows", "mainwindow", "browser",
                           "transferpages", "fileactions", "viewers", "backup/windows", "social"]),
    ("application windows", ["app/windows"]),
    ("executable", ["launch"]),
]
ENGINE_LAYERS = 7  # the first seven layers hold engine code
# The main window's shell and its pages. Only the shell (and the application's windows, tests and
# tools) includes the controller's header; a page reaches the shell through AFMainWindowContext.h.
SHELL = "mainwindow"
SHELL_HEADERS = {"mainwindow/AFMainWindowController.h", "mainwindow/AFMainWindowPages_p.h"}
SHELL_INTERFACE = "mainwindow/AFMainWindowContext.h"
SHELL_INCLUDERS = {"mainwindow", "app/windows"}
EXEMPT = {"tests", "bench", "tools", "libsigvexo", "build", "Resources", "scripts", "cmake", ".git", ".ci"}

ROOT = pathlib.Path(__file__).resolve().parent.parent
RANK = {folder: index for index, (_, folders) in enumerate(LAYERS) for folder in folders}


def folder_of(path: str):
    """The longest listed folder that holds `path` (a path relative to the root)."""
    parts = path.split("/")[:-1]
    while parts:
        candidate = "/".join(parts)
        if candidate in RANK:
            return candidate
        parts.pop()
    return None


def allowed(source: str, target: str) -> bool:
    if source == target:
        return True
    rs, rt = RANK[source], RANK[target]
    if rt < rs:
        return True
    return rt == rs and rs >= ENGINE_LAYERS


def source_files():
    for path in sorted(ROOT.rglob("*")):
        rel = path.relative_to(ROOT).as_posix()
        if rel.split("/")[0] in EXEMPT or rel.startswith("build"):
            continue
        if path.suffix in (".cpp", ".h") or path.name == "CMakeLists.txt":
            yield rel, path


def main() -> int:
    problems = []
    include = re.compile(r'^\s*#\s*include\s+"([^"]+)"')
    targets = {}  # CMake target -> folder
    links = []    # (folder, file, line number, line, linked targets)
    files = list(source_files())
    for rel, path in files:
        folder = folder_of(rel)
        top = rel.split("/")[0]
        if folder is None:
            if "/" in rel:
                problems.append(f"{rel}: folder '{top}' has no layer: add it to scripts/check-layers.py")
            continue
        text = path.read_text(encoding="utf-8", errors="replace")
        if path.name == "CMakeLists.txt":
            for match in re.finditer(r"(?:halvern_library|add_library|add_executable)\(\s*([A-Za-z0-9_-]+)", text):
                targets[match.group(1)] = folder
            statement = ""
            start = 0
            for number, line in enumerate(text.splitlines(), 1):
                if not statement and re.match(r"\s*(halvern_library|target_link_libraries)\(", line):
                    start = number
                if start:
                    statement += " " + line.split("#")[0]
                    if statement.count("(") <= statement.count(")"):
                        names = re.findall(r"\b(halvern_[a-z_]+)\b", statement)
                        links.append((folder, rel, start, statement.strip(), names))
                        statement, start = "", 0
            continue
        for number, line in enumerate(text.splitlines(), 1):
            match = include.match(line)
            if not match:
                continue
            header = match.group(1)
            if "/" not in header:
                continue
            target = folder_of(header)
            if target is None:
                continue
            if not allowed(folder, target):
                problems.append(f"{rel}:{number}: {folder} ({LAYERS[RANK[folder]][0]}) includes {target} "
                                f"({LAYERS[RANK[target]][0]}): {line.strip()}")
    problems += page_rules(files)
    for folder, rel, number, statement, names in links:
        for name in names[1:] if statement.startswith("halvern_library") else names:
            target = targets.get(name)
            if target is None or target == folder:
                continue
            if not allowed(folder, target):
                problems.append(f"{rel}:{number}: {folder} ({LAYERS[RANK[folder]][0]}) links {name} of {target} "
                                f"({LAYERS[RANK[target]][0]}): {statement}")
    for problem in problems:
        print(problem)
    if problems:
        print(f"check-layers: {len(problems)} dependencies point up a layer or across engine folders")
        return 1
    print(f"check-layers: {len(files)} files keep to the layers")
    return 0


def page_rules(files):
    """The shell's header only in the shell; no two page folders that include each other."""
    problems = []
    pages = {folder for _, folders in LAYERS if _ == "windows and pages" for folder in folders} - {SHELL}
    include = re.compile(r'^\s*#\s*include\s+"([^"]+)"')
    edges = {}  # (from folder, to folder) -> first file and line
    for rel, path in files:
        if not rel.endswith((".cpp", ".h")):
            continue
        folder = folder_of(rel)
        for number, line in enumerate(path.read_text(encoding="utf-8", errors="replace").splitlines(), 1):
            match = include.match(line)
            if not match:
                continue
            header = match.group(1)
            if header in SHELL_HEADERS and folder not in SHELL_INCLUDERS:
                problems.append(f"{rel}:{number}: a page includes the shell's controller; reach it through "
                                f"{SHELL_INTERFACE}: {line.strip()}")
            target = folder_of(header)
            if folder in pages and target in pages and target != folder:
                edges.setdefault((folder, target), f"{rel}:{number}")
    for (a, b), where in sorted(edges.items()):
        if a < b and (b, a) in edges:
            problems.append(f"{where}: page folders {a} and {b} include each other (also {edges[(b, a)]})")
    return problems


if __name__ == "__main__":
    sys.exit(main())
