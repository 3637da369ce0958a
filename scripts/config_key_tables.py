#!/usr/bin/env python3
"""Writes the configuration key tables of the simulator and backtest guides from the engines' own
declaration of their keys (asked of the built module through _corvanecpp._config_key_tables()).

Each table follows a marker line `<!-- config keys: WHICH -->`, WHICH being `runtime` (the README's
table of cv_init's and set_dynamic_config's keys), `simulator` or a backtest strategy group (`stock`,
`futures`, ...). Every cell comes from the declaration: key, type, what it
takes, its default, and its meaning (the group's own where groups read a key differently). A key
declared without a meaning gets a row saying so, and is named.

    .venv/bin/python scripts/config_key_tables.py           # rewrite the tables in docs/
    .venv/bin/python scripts/config_key_tables.py --check   # exit 1 naming the pages that differ
                                                            # (either way, exit 1 naming the keys
                                                            # declared without a meaning)

Running it twice changes nothing the second time.
"""
import os
import re
import sys

# Its sibling module, found however the script is loaded (run, imported, or loaded from its path).
HERE = os.path.dirname(os.path.abspath(__file__))
if HERE not in sys.path:
    sys.path.insert(0, HERE)
import guide_tables  # noqa: E402

MARKER = re.compile(r"^<!-- config keys: (\w+) -->\n((?:\|.*\n)*)", re.M)
UNWRITTEN = "(no meaning declared: write what the key does in its declaration)"
SIMULATOR_HEADER = "| key | takes | default | data types it acts in | meaning |\n|---|---|---|---|---|\n"
RUNTIME_HEADER = "| key | takes | default | set_dynamic_config | meaning |\n|---|---|---|---|---|\n"
BACKTEST_HEADER = "| key | type | takes | default | meaning |\n|---|---|---|---|---|\n"


def or_dash(text):
    """The text, or "—" for none (an empty text or None)."""
    return text if text else "—"


def alternatives(values):
    values = [str(v) for v in values]
    return values[0] if len(values) == 1 else ", ".join(values[:-1]) + " or " + values[-1]


def runtime_table(tables):
    text = RUNTIME_HEADER
    for row in tables["runtime"]:
        later = "read" if row["readLater"] else "ignored (read at the start only)"
        text += guide_tables.row_text([f"`-{row['key']}`", row["takes"], row["default"], later, row["meaning"]])
    return text


def simulator_table(tables):
    text = SIMULATOR_HEADER
    for row in tables["simulator"]:
        text += guide_tables.row_text([f"`{row['key']}`", row["takes"], or_dash(row["default"]), row["engines"],
                                       row["meaning"] or UNWRITTEN])
    return text


def backtest_table(tables, group):
    text = BACKTEST_HEADER
    for row in tables["backtest"]["keys"]:
        if group not in row["groups"]:
            continue
        takes = row.get("takesIn", {}).get(group) or row["takes"]
        if row["key"] == "dataType":
            takes = alternatives(tables["backtest"]["dataTypes"][group])
        # Only the data types the group takes: a note naming one it refuses would mislead.
        taken = tables["backtest"]["dataTypes"][group]
        acts_on = [d for d in row.get("dataTypes", {}).get(group, []) if d in taken]
        if acts_on:
            takes = (takes + "; " if takes else "") + f"acts on dataType {alternatives(acts_on)} only"
        text += guide_tables.row_text([f"`{row['key']}`", row["type"], or_dash(takes), or_dash(row["default"]),
                                       row["meanings"].get(group) or UNWRITTEN])
    return text


def generated(page_text, tables):
    """The page's text with every marked table written from the code."""
    def table_for(match):
        which = match.group(1)
        if which == "runtime":
            body = runtime_table(tables)
        else:
            body = simulator_table(tables) if which == "simulator" else backtest_table(tables, which)
        return match.group(0)[: match.start(2) - match.start(0)] + body
    return MARKER.sub(table_for, page_text)


def pages():
    readme = os.path.join(os.path.dirname(HERE), "README.md")
    return guide_tables.guide_pages(lambda name: name == "simulator.md" or name.startswith("backtest")) + [readme]


def differing_pages(tables):
    """[(path, generated text)] of the pages whose tables differ from what the code states."""
    return guide_tables.differing_pages(pages(), generated, tables)


def keys_without_meaning(tables):
    """["a key has no meaning: GROUP KEY"] of every key the code declares, in every group (or in the
    simulator), without a meaning, whether a page lists that group or not."""
    missing = [("simulator", row["key"]) for row in tables["simulator"] if not row["meaning"]]
    if "backtest" in tables:
        missing += [(group, row["key"]) for row in tables["backtest"]["keys"] for group in row["groups"]
                    if not row["meanings"].get(group)]
    return [f"a key has no meaning: {which} {key}" for which, key in missing]


def declared_tables():
    import _corvanecpp as cv
    return cv._config_key_tables()


def main():
    return guide_tables.main(__doc__, declared_tables, pages(), generated, "differs from the code",
                             keys_without_meaning)


if __name__ == "__main__":
    sys.exit(main())
