#!/usr/bin/env python3
"""Fails when a source includes a private header of another area or another plugin.

Private headers live under an engine area's folder (base/corvane/src/<area>/) or a plugin's src/
folder (plugins/<Plugin>/src/). Only that area (and its own tests) may include them; everything
else goes through public headers (base/corvane/include, plugins/include, plugins/<Plugin>/include),
and a public header never includes a private one, its own plugin's src/ included.

Inside the backtest plugin the engine (src/Engine/ and its public headers in include/backtest/engine/)
stands above the strategy messages (src/Messages/), the result writers (src/Results/) and the
positions (src/Position/, include/backtest/position/): those three never include an engine header.
"""
import os
import re
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)
SOURCE_DIRS = ("base", "plugins", "binding", "tests/cpp", "tests/fuzz", "bench")

ENGINE_INCLUDE = "base/corvane/include"
PLUGIN_INCLUDE = "plugins/include"
PLUGINS = ("MatchingEngineSimulator", "Backtest")

# Known crossings still to be moved behind public headers: (including file, header).
# Each entry is a debt; the check fails once an entry no longer occurs, so the list only shrinks.
KNOWN_EXCEPTIONS = set()

# The backtest plugin's layers: folder prefix -> (layer, rank). A file includes no header of a
# higher rank.
BACKTEST = "plugins/Backtest/"
BACKTEST_LAYERS = {
    "src/Messages/": ("Messages", 0),
    "src/Results/": ("Results", 0),
    "src/Position/": ("Position", 0),
    "include/backtest/position/": ("Position", 0),
    "src/Engine/": ("Engine", 1),
    "include/backtest/engine/": ("Engine", 1),
}


def owner(rel):
    """The area a file belongs to, and whether it is a private header location."""
    parts = rel.split("/")
    if rel.startswith("base/corvane/src/"):
        return ("engine:" + parts[3], True) if len(parts) > 4 else ("engine", True)
    if rel.startswith("base/corvane/include/") or rel.startswith(PLUGIN_INCLUDE + "/"):
        return ("public", False)
    if parts[0] == "plugins" and len(parts) > 2 and parts[2] == "include":
        # A plugin's public headers stand on their own: they never reach into its src/ folder,
        # so whatever they include is public too.
        return ("public:" + parts[1], False)
    if parts[0] == "plugins" and len(parts) > 2:
        return ("plugin:" + parts[1], parts[2] == "src")
    if rel.startswith("tests/cpp/") and len(parts) > 3:
        return ("test:" + parts[2], False)
    return (parts[0], False)


def backtest_layer(rel):
    """The backtest layer of a file and its rank, or None outside the layered folders."""
    if not rel.startswith(BACKTEST):
        return None
    inner = rel[len(BACKTEST):]
    for prefix, layer in BACKTEST_LAYERS.items():
        if inner.startswith(prefix):
            return layer
    return None


def upward(rel, header):
    """The text of an include that goes up the backtest layers, else None."""
    below, above = backtest_layer(rel), backtest_layer(header)
    if below is None or above is None or above[1] <= below[1]:
        return None
    return f"{rel}: includes {header}, of {above[0]}, which stands above {below[0]}"


def may_include(includer, header_owner):
    if includer == header_owner:
        return True
    # An engine area's tests may reach into that area.
    if includer.startswith("test:") and header_owner == "engine:" + includer[5:]:
        return True
    return False


def search_roots(rel):
    roots = [ENGINE_INCLUDE, PLUGIN_INCLUDE]
    parts = rel.split("/")
    if parts[0] == "plugins" and len(parts) > 2 and parts[1] in PLUGINS:
        own = parts[1]
        roots = [f"plugins/{own}/tests", f"plugins/{own}/include", f"plugins/{own}/src"] + roots
    others = []
    for p in PLUGINS:
        others += [f"plugins/{p}/include", f"plugins/{p}/src", f"plugins/{p}/tests"]
    return roots + others + ["binding", "tests/cpp"]


def resolve(rel, name):
    here = os.path.dirname(rel)
    for base in [here] + search_roots(rel):
        candidate = os.path.normpath(os.path.join(base, name))
        if os.path.isfile(os.path.join(ROOT, candidate)):
            return candidate
    return None


def main():
    violations = []
    seen_exceptions = set()
    for top in SOURCE_DIRS:
        for dirpath, _, files in os.walk(os.path.join(ROOT, top)):
            for f in files:
                if not f.endswith((".h", ".hpp", ".cpp", ".cc")):
                    continue
                rel = os.path.relpath(os.path.join(dirpath, f), ROOT)
                includer, _ = owner(rel)
                with open(os.path.join(ROOT, rel), encoding="utf-8", errors="replace") as fh:
                    text = fh.read()
                for name in INCLUDE.findall(text):
                    header = resolve(rel, name)
                    if header is None:
                        continue
                    up = upward(rel, header)
                    if up is not None:
                        violations.append(up)
                    header_owner, private = owner(header)
                    if not private or may_include(includer, header_owner):
                        continue
                    key = (rel, header)
                    if key in KNOWN_EXCEPTIONS:
                        seen_exceptions.add(key)
                        continue
                    violations.append(f"{rel}: includes {header}, private to {header_owner}")
    stale = sorted(KNOWN_EXCEPTIONS - seen_exceptions)
    for key in stale:
        violations.append(f"known exception no longer occurs, remove it from the list: {key}")
    for v in sorted(violations):
        print(v)
    return 1 if violations else 0


if __name__ == "__main__":
    sys.exit(main())
