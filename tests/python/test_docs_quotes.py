"""Every engine text a guide quotes (a refusal, a reason, a log line: a text of three words or more
in double quotes in the prose) still exists: it is found in the sources' string literals, where a
value the engine puts in (a key, a number, a symbol, a time, "…") may stand between the pieces, or
it is written in one of the page's own blocks, which run and check it. A text that a change of the
engine no longer writes fails here, naming the page and the text."""
import functools
import glob
import os
import re

import pytest

ROOT = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))
PAGES = sorted(glob.glob(os.path.join(ROOT, "docs", "*.md"))) + [os.path.join(ROOT, "README.md")]
SOURCES = ("base", "plugins", "binding")
# Quoted texts of the guides that are not the engine's (a section's title).
NOT_ENGINE_TEXTS = {"Date and time ranges"}

LITERAL = re.compile(r'"((?:[^"\\\n]|\\.)*)"')
# A quotation opens after a space or bracket and closes before one or a punctuation mark.
QUOTED = re.compile(r'(?:^|(?<=[\s(\[]))"([^"\s][^"]{10,}?[^"\s])"(?=[\s).,;:\]]|$)')
BLOCK = re.compile(r"^```.*?^```", re.S | re.M)
CODE_SPAN = re.compile(r"``.*?``|`[^`\n]*`")
SYSTEM_TEXTS = sorted({os.strerror(number) for number in range(1, 134)} - {""}, key=len, reverse=True)
# A piece of the sources counts from this length: shorter ones (" the ", "is ") match anywhere.
PIECE = 6


def unescaped(text):
    return text.encode("utf-8").decode("unicode_escape", errors="ignore").encode("latin-1", errors="ignore") \
        .decode("utf-8", errors="ignore") if "\\" in text else text


@functools.lru_cache(maxsize=None)
def source_literals():
    """Every string literal of the engine's sources (tests aside), adjacent literals joined."""
    texts = []
    for top in SOURCES:
        for path in glob.glob(os.path.join(ROOT, top, "**", "*.*"), recursive=True):
            if not path.endswith((".cpp", ".h")) or f"{os.sep}tests{os.sep}" in path:
                continue
            with open(path, encoding="utf-8", errors="replace") as f:
                source = re.sub(r'"\s*\n\s*"', "", f.read())
            texts.extend(unescaped(m.group(1)) for m in LITERAL.finditer(source))
    return "\x00".join(texts)


@pytest.fixture(scope="module")
def literals():
    return source_literals()


def quoted_texts(page_text):
    """The texts of three words or more in double quotes in the page's prose."""
    prose = CODE_SPAN.sub("", BLOCK.sub("", page_text))
    for paragraph in re.split(r"\n\s*\n", prose):
        for match in QUOTED.finditer(paragraph.replace("\n", " ")):
            text = re.sub(r"\s+", " ", match.group(1))
            if len(text.split()) >= 3 and "|" not in text and text not in NOT_ENGINE_TEXTS:
                yield text


def whole_words(text, start, end):
    def edge(at):
        return at <= 0 or at >= len(text) or not (text[at - 1].isalnum() and text[at].isalnum())
    return edge(start) and edge(end)


def unmatched_runs(text, literals):
    """The parts of the text that no piece of the sources covers, each widened to whole words."""
    runs, start, i = [], None, 0

    def close(a, b):
        if not any(c.isalnum() for c in text[a:b]):
            return  # punctuation between pieces
        # Widen only a run that starts or ends inside a word: a run after a space ("earlier (X1)")
        # keeps the whole word before it, which a piece of the sources covered.
        if text[a].isalnum():
            while a > 0 and (text[a - 1].isalnum() or text[a - 1] in "_.'"):
                a -= 1
        if text[b - 1].isalnum():
            while b < len(text) and (text[b].isalnum() or text[b] in "_'"):
                b += 1
        runs.append(text[a:b])

    while i < len(text):
        length = 0
        while length < len(text) - i and text[i:i + length + 1] in literals:
            length += 1
        # A piece ending inside a word gives that word back, so that the next piece starts at it.
        cut = length
        while 0 < cut < len(text) - i and text[i + cut - 1].isalnum() and text[i + cut].isalnum():
            cut -= 1
        # Given back even below a piece's length: a piece ending inside a word would leave the
        # word's rest to stand alone, though the word itself is a literal.
        if 0 < cut < length:
            length = cut
        if length >= PIECE or (length >= 3 and whole_words(text, i, i + length)):
            if start is not None:
                close(start, i)
                start = None
            i += length
        else:
            if start is None:
                start = i
            i += 1
    if start is not None:
        close(start, len(text))
    return runs


def is_placeholder(run, code_words):
    """A value the engine puts in: each word holds a digit or a sign (a number, a time, a path), starts
    with a capital (a type, a name), is an ellipsis or a short word, or is a name the page's code uses
    (a key, a symbol)."""
    for token in re.split(r"[\s,;:()'\"\[\]{}<>=]+", run.strip()):
        token = token.strip(".")
        if not token or token in ("…", "...") or token in code_words or token[0].isupper() or len(token) <= 3:
            continue
        if re.search(r"[^A-Za-z]", token):
            continue
        return False
    return True


@pytest.mark.parametrize("page", PAGES, ids=os.path.basename)
def test_quoted_engine_texts_exist(literals, page):
    with open(page, encoding="utf-8") as f:
        text = f.read()
    blocks = "\n".join(BLOCK.findall(text))
    quotes = list(quoted_texts(text))
    code_words = set(re.findall(r"\w+", blocks + " ".join(CODE_SPAN.findall(text))))
    missing = []
    for quote in quotes:
        if quote in blocks:
            continue
        # The system's own texts ("No space left on device") are values the engine puts in.
        for text in SYSTEM_TEXTS:
            quote = quote.replace(text, "…")
        if not all(is_placeholder(run, code_words) for run in unmatched_runs(quote, literals)):
            missing.append(quote)
    assert not missing, (f"{os.path.basename(page)} quotes texts the engine no longer writes (not in the sources, "
                         f"nor in the page's blocks):\n" + "\n".join(missing))


def test_a_changed_text_is_found(literals):
    """The check itself: a real refusal passes, the same with one word changed does not."""
    real = "Invalid config: commission must be a finite number from 0 to 1, not -0.01."
    assert all(is_placeholder(r, set()) for r in unmatched_runs(real, literals))
    changed = "Invalid config: commission lies outside what the engine accepts, -0.01 given."
    assert not all(is_placeholder(r, set()) for r in unmatched_runs(changed, literals))
