#!/usr/bin/env python3
"""Writes the configuration key tables of the simulator and backtest guides from the engines' own
domain tables (asked of the built module through _corvanecpp._config_key_tables()).

Each table follows a marker line `<!-- config keys: WHICH -->`, WHICH being `simulator` or a backtest
strategy group (`stock`, `futures`, ...). The columns key, type, takes and default come from the code;
the meaning column is the page's own and is kept, by key. A key the code lists and the page does not
gets a row whose meaning says it is still to be written; a row the code no longer lists is dropped.

    .venv/bin/python scripts/config_key_tables.py           # rewrite the tables in docs/
    .venv/bin/python scripts/config_key_tables.py --check   # exit 1 naming the pages that differ
                                                            # or hold a row whose meaning is unwritten

Running it twice changes nothing the second time.
"""
import argparse
import os
import re
import sys

DOCS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "docs")
MARKER = re.compile(r"^<!-- config keys: (\w+) -->\n((?:\|.*\n)*)", re.M)
UNWRITTEN = "(not described yet: write what the key does here)"
SIMULATOR_HEADER = "| key | takes | default | data types it acts in | meaning |\n|---|---|---|---|---|\n"
BACKTEST_HEADER = "| key | type | takes | default | meaning |\n|---|---|---|---|---|\n"


def cells(line):
    # A cell's text may hold an escaped bar (\|); split on the others only.
    return [cell.strip().replace("\\|", "|") for cell in re.split(r"(?<!\\)\|", line.strip().strip("|"))]


def meanings_of(table):
    """{key: meaning} of a table's body rows (the key cell may be `key` or key)."""
    meanings = {}
    for line in table.splitlines()[2:]:
        row = cells(line)
        meanings[row[0].strip("`")] = row[-1]
    return meanings


def row_text(values):
    return "| " + " | ".join(value.replace("|", "\\|") for value in values) + " |\n"


def or_dash(text):
    return text if text else "—"


def alternatives(values):
    values = [str(v) for v in values]
    return values[0] if len(values) == 1 else ", ".join(values[:-1]) + " or " + values[-1]


def simulator_table(tables, meanings):
    text = SIMULATOR_HEADER
    for row in tables["simulator"]:
        key = row["key"]
        text += row_text([f"`{key}`", row["takes"], row["default"], row["engines"], meanings.get(key, UNWRITTEN)])
    return text


def backtest_table(tables, group, meanings):
    text = BACKTEST_HEADER
    for row in tables["backtest"]["keys"]:
        if group not in row["groups"]:
            continue
        key = row["key"]
        takes = row["takes"]
        if key == "dataType":
            takes = alternatives(tables["backtest"]["dataTypes"][group])
        acts_on = row.get("dataTypes", {}).get(group)
        if acts_on:
            takes = (takes + "; " if takes else "") + f"acts on dataType {alternatives(acts_on)} only"
        text += row_text([f"`{key}`", row["type"], or_dash(takes), row["default"], meanings.get(key, UNWRITTEN)])
    return text


def generated(page_text, tables):
    """The page's text with every marked table written from the code."""
    def table_for(match):
        which, table = match.group(1), match.group(2)
        meanings = meanings_of(table) if table else {}
        body = simulator_table(tables, meanings) if which == "simulator" else backtest_table(tables, which, meanings)
        return match.group(0)[: match.start(2) - match.start(0)] + body
    return MARKER.sub(table_for, page_text)


def pages():
    return sorted(os.path.join(DOCS, name) for name in os.listdir(DOCS)
                  if name.endswith(".md") and (name == "simulator.md" or name.startswith("backtest")))


def differing_pages(tables):
    """[(path, generated text)] of the pages whose tables differ from what the code states."""
    out = []
    for path in pages():
        with open(path, encoding="utf-8") as f:
            text = f.read()
        new = generated(text, tables)
        if new != text:
            out.append((path, new))
    return out


def undescribed_pages():
    """The pages whose tables still hold a row without its meaning."""
    out = []
    for path in pages():
        with open(path, encoding="utf-8") as f:
            if UNWRITTEN in f.read():
                out.append(path)
    return out


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--check", action="store_true", help="only report the pages that differ")
    args = parser.parse_args()
    import _corvanecpp as cv
    tables = cv._config_key_tables()
    differing = differing_pages(tables)
    for path, new in differing:
        if args.check:
            print("differs from the code:", os.path.relpath(path))
        else:
            with open(path, "w", encoding="utf-8") as f:
                f.write(new)
            print("written:", os.path.relpath(path))
    unwritten = undescribed_pages()
    for path in unwritten:
        print("a key has no meaning yet:", os.path.relpath(path))
    return 1 if args.check and (differing or unwritten) else 0


if __name__ == "__main__":
    sys.exit(main())
