#!/usr/bin/env python3
"""Writes the column lists of the reference, account and funding tables on the backtest guides from
the engines' declaration of those tables (asked of the built module through
_corvanecpp._reference_column_tables()).

Each list follows a marker line `<!-- columns: NAME -->`, NAME being a declared table ("bond
reference", "crypto funding", ...); markers of other names (the quotation layouts) are left alone.
Every cell comes from the declaration: column, type, required ("yes", "no", or "with" the column that
makes it required), what the column takes, and its meaning.

    .venv/bin/python scripts/reference_column_tables.py           # rewrite the lists in docs/
    .venv/bin/python scripts/reference_column_tables.py --check   # exit 1 naming the pages that differ

Running it twice changes nothing the second time.
"""
import argparse
import os
import re
import sys

DOCS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "docs")
MARKER = re.compile(r"^<!-- columns: (.+?) -->\n((?:\|.*\n)*)", re.M)
HEADER = "| column | type | required | takes | meaning |\n|---|---|---|---|---|\n"


def row_text(values):
    return "| " + " | ".join(value.replace("|", "\\|") for value in values) + " |\n"


def table_text(columns):
    text = HEADER
    for column in columns:
        meaning = column["meaning"]
        if column["fallback"]:
            meaning += "; " + column["fallback"]
        required = "yes" if column["required"] else "with " + column["requiredWith"] if column["requiredWith"] else "no"
        text += row_text([column["column"], column["type"], required, column["takes"], meaning])
    return text


def generated(page_text, tables):
    """The page's text with every marked list of a declared table written from the declaration."""
    def list_for(match):
        name = match.group(1)
        if name not in tables:
            return match.group(0)
        return match.group(0)[: match.start(2) - match.start(0)] + table_text(tables[name]["columns"])
    return MARKER.sub(list_for, page_text)


def pages():
    return sorted(os.path.join(DOCS, name) for name in os.listdir(DOCS)
                  if name.endswith(".md") and name.startswith("backtest"))


def differing_pages(tables):
    """[(path, generated text)] of the pages whose lists differ from the declaration."""
    out = []
    for path in pages():
        with open(path, encoding="utf-8") as f:
            text = f.read()
        new = generated(text, tables)
        if new != text:
            out.append((path, new))
    return out


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--check", action="store_true", help="only report the pages that differ")
    args = parser.parse_args()
    import _corvanecpp as cv
    tables = cv._reference_column_tables()
    differing = differing_pages(tables)
    for path, new in differing:
        if args.check:
            print("differs from the declaration:", os.path.relpath(path))
        else:
            with open(path, "w", encoding="utf-8") as f:
                f.write(new)
            print("written:", os.path.relpath(path))
    return 1 if args.check and differing else 0


if __name__ == "__main__":
    sys.exit(main())
