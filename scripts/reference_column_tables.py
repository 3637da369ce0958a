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
import os
import re
import sys

# Its sibling module, found however the script is loaded (run, imported, or loaded from its path).
HERE = os.path.dirname(os.path.abspath(__file__))
if HERE not in sys.path:
    sys.path.insert(0, HERE)
import guide_tables  # noqa: E402

MARKER = re.compile(r"^<!-- columns: (.+?) -->\n((?:\|.*\n)*)", re.M)
HEADER = "| column | type | required | takes | meaning |\n|---|---|---|---|---|\n"


def table_text(columns):
    text = HEADER
    for column in columns:
        meaning = column["meaning"]
        if column["fallback"]:
            meaning += "; " + column["fallback"]
        required = "yes" if column["required"] else "with " + column["requiredWith"] if column["requiredWith"] else "no"
        text += guide_tables.row_text([column["column"], column["type"], required, column["takes"], meaning])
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
    return guide_tables.guide_pages(lambda name: name.startswith("backtest"))


def differing_pages(tables):
    """[(path, generated text)] of the pages whose lists differ from the declaration."""
    return guide_tables.differing_pages(pages(), generated, tables)


def declared_tables():
    import _corvanecpp as cv
    return cv._reference_column_tables()


def main():
    return guide_tables.main(__doc__, declared_tables, pages(), generated, "differs from the declaration")


if __name__ == "__main__":
    sys.exit(main())
