#!/usr/bin/env python3
"""Writes the simulator guide's list of the column-map roles an engine reads only under a setting,
from the engines' declaration of their roles (asked of the built module through
_corvanecpp._simulator_column_roles()); the same declaration says a role unread as configured.

The list follows the marker line `<!-- column roles by setting -->` on docs/simulator.md: one row
per engine, map and setting, naming the roles read only under it.

    .venv/bin/python scripts/column_role_tables.py           # rewrite the list in docs/
    .venv/bin/python scripts/column_role_tables.py --check   # exit 1 naming the page when it differs

Running it twice changes nothing the second time.
"""
import os
import re
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
if HERE not in sys.path:
    sys.path.insert(0, HERE)
import guide_tables  # noqa: E402

MARKER = re.compile(r"^<!-- column roles by setting -->\n((?:\|.*\n)*)", re.M)
HEADER = "| engine | map | roles | read only with |\n|---|---|---|---|\n"


def table_text(roles):
    groups = {}
    for row in roles:
        if row["readWith"] == "always":
            continue
        engine = f'{row["engine"]} ({row["dataType"]})'
        groups.setdefault((engine, row["map"], row["readWith"]), []).append(row["role"])
    text = HEADER
    for (engine, map_, setting), names in groups.items():
        text += guide_tables.row_text([engine, f"`{map_}`", ", ".join(f"`{n}`" for n in names), setting])
    return text


def generated(page_text, roles):
    return MARKER.sub(lambda match: match.group(0)[: match.start(1) - match.start(0)] + table_text(roles), page_text)


def pages():
    return guide_tables.guide_pages(lambda name: name == "simulator.md")


def differing_pages(roles):
    """[(path, generated text)] of the pages whose list differs from the declaration."""
    return guide_tables.differing_pages(pages(), generated, roles)


def declared_roles():
    import _corvanecpp as cv
    return cv._simulator_column_roles()


def main():
    return guide_tables.main(__doc__, declared_roles, pages(), generated, "differs from the declaration")


if __name__ == "__main__":
    sys.exit(main())
