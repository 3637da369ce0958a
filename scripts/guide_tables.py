"""What the scripts that write the guides' tables from the code share: the guide pages, a table's
row, and the command line that rewrites the pages (or, with --check, names the ones that differ)."""
import argparse
import os

DOCS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "docs")


def row_text(values):
    return "| " + " | ".join(value.replace("|", "\\|") for value in values) + " |\n"


def guide_pages(wanted):
    """The guide pages whose file name `wanted` takes, sorted."""
    return sorted(os.path.join(DOCS, name) for name in os.listdir(DOCS) if name.endswith(".md") and wanted(name))


def differing_pages(paths, generated, tables):
    """[(path, generated text)] of the pages whose text `generated` writes otherwise from the tables."""
    out = []
    for path in paths:
        with open(path, encoding="utf-8") as f:
            text = f.read()
        new = generated(text, tables)
        if new != text:
            out.append((path, new))
    return out


def main(doc, read_tables, paths, generated, differs, faults=lambda tables: []):
    """Rewrites the pages that differ, or with --check names them; `faults` are what the tables
    themselves lack, named either way. Exit 1 when a fault is found, or a page differs under --check."""
    parser = argparse.ArgumentParser(description=doc.split("\n\n")[0])
    parser.add_argument("--check", action="store_true", help="only report the pages that differ")
    args = parser.parse_args()
    tables = read_tables()
    differing = differing_pages(paths, generated, tables)
    for path, new in differing:
        if args.check:
            print(differs + ":", os.path.relpath(path))
        else:
            with open(path, "w", encoding="utf-8") as f:
                f.write(new)
            print("written:", os.path.relpath(path))
    found = list(faults(tables))
    for fault in found:
        print(fault)
    return 1 if found or (args.check and differing) else 0
