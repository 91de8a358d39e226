#!/usr/bin/env python3
"""Checks the include graph of src/: no module depends on a higher layer, no two modules depend on
each other (directly or round a cycle), and only the window itself and main.cpp include the window's
header. A module is a header with its source (name.h + name.cpp); quoted includes name files under
src/. Prints each fault and exits 1 when there is one.

Usage: check_layers.py SRC_DIR
"""
import pathlib
import re
import sys

WINDOW_HEADER = "app/form1.h"
# Highest first: the window, then the pages, panels and control desk, then the pictures and the
# printer-side logic, then the libraries below the program.
LAYERS = [
    ("window", lambda m: m == "main" or (m.startswith("app/") and m.count("/") == 1)),
    ("pages, panels, desk", lambda m: m.split("/")[:2] in (["app", "pages"], ["app", "panels"], ["app", "desk"])),
    ("pictures, printer logic", lambda m: m.split("/")[:2] in (["app", "pictures"], ["app", "printer"])),
    ("link, ui", lambda m: m.split("/")[0] in ("link", "ui")),
    ("tools, print, gcode, build info", lambda m: m.split("/")[0] in ("tools", "pattern", "print", "gcode", "buildinfo", "cli")),
]
# Headers implemented in another module's source, counted as part of that module.
COMPANION_HEADERS = {"gcode/gcode_view": "gcode/gcode"}
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.MULTILINE)


def layer_of(module):
    for rank, (_, belongs) in enumerate(LAYERS):
        if belongs(module):
            return rank
    return None


def main():
    src = pathlib.Path(sys.argv[1])
    files = sorted(p for p in src.rglob("*") if p.suffix in (".h", ".cpp"))
    modules = {}  # module -> modules it includes
    faults = []
    for path in files:
        name = path.relative_to(src).as_posix()
        module = name.rsplit(".", 1)[0]
        module = COMPANION_HEADERS.get(module, module)
        deps = modules.setdefault(module, set())
        for included in INCLUDE.findall(path.read_text(encoding="utf-8")):
            if included == WINDOW_HEADER and module not in ("app/form1", "main"):
                faults.append(f"{name} includes the window's header {WINDOW_HEADER}")
            if (src / included).is_file():
                target = included.rsplit(".", 1)[0]
                target = COMPANION_HEADERS.get(target, target)
                if target != module:
                    deps.add(target)

    for module, deps in sorted(modules.items()):
        rank = layer_of(module)
        if rank is None:
            faults.append(f"{module} belongs to no layer")
            continue
        for dep in sorted(deps):
            dep_rank = layer_of(dep)
            if dep_rank is not None and dep_rank < rank:
                faults.append(f"{module} ({LAYERS[rank][0]}) depends on {dep} ({LAYERS[dep_rank][0]}), a higher layer")

    # Depth-first search for a cycle among modules.
    state = {}
    stack = []

    def visit(module):
        state[module] = "open"
        stack.append(module)
        for dep in sorted(modules.get(module, ())):
            if state.get(dep) == "open":
                cycle = stack[stack.index(dep):] + [dep]
                faults.append("include cycle: " + " -> ".join(cycle))
            elif dep not in state:
                visit(dep)
        stack.pop()
        state[module] = "done"

    for module in sorted(modules):
        if module not in state:
            visit(module)

    for fault in faults:
        print(fault)
    if not faults:
        print(f"{len(modules)} modules of {src}: layers kept, no include cycle")
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
