"""Writes the placeholder publisher's texts of the welcome dialog as the raw
files that text_resources.rc embeds, one file per text, exactly the bytes of
the C++ definitions in licence_texts.cpp (no terminating NUL: the setup takes
each resource's length from the resource itself).

    make_text_resources.py SOURCE_DIR OUT_DIR

Only the shape licence_texts.cpp keeps is understood: `#define NAME` followed
by string literals and earlier names (continued over lines with backslashes
or not), and `const char NAME[] = ...;` made of the same."""

import ast
import os
import re
import sys

# Resource file name for each text, as text_resources.rc names them.
TEXTS = {
    "PublisherNotice": "publisher_notice.txt",
    "LicenceLeadIn": "licence_lead_in.txt",
    "LicenceBody": "licence_body.txt",
    "SupportText": "support_text.txt",
}

TOKEN = re.compile(r'"(?:[^"\\\n]|\\.)*"|[A-Za-z_]\w*')


def evaluate(expression, macros):
    text = ""
    for token in TOKEN.findall(expression):
        if token.startswith('"'):
            text += ast.literal_eval(token)
        elif token in macros:
            text += macros[token]
        else:
            raise SystemExit("make_text_resources: unknown name %s" % token)
    return text


def read_texts(source_dir):
    """{name: text} of the four texts, macros of licence_texts.h expanded."""
    macros = {}
    for name in ("licence_texts.h", "licence_texts.cpp"):
        with open(os.path.join(source_dir, name), encoding="latin-1") as f:
            source = re.sub(r"//[^\n]*", "", f.read())
        # A definition may go on over several lines, each ending in a backslash.
        source = source.replace("\\\n", " ")
        for m in re.finditer(r"^#define\s+(\w+)\s+(\".*)$", source, re.M):
            macros[m.group(1)] = evaluate(m.group(2), macros)
        for m in re.finditer(r"const char (\w+)\[\] =(.*?);", source, re.S):
            macros[m.group(1)] = evaluate(m.group(2), macros)
    missing = [name for name in TEXTS if name not in macros]
    if missing:
        raise SystemExit("make_text_resources: not found: " + ", ".join(missing))
    return {name: macros[name] for name in TEXTS}


def main(source_dir, out_dir):
    os.makedirs(out_dir, exist_ok=True)
    for name, text in read_texts(source_dir).items():
        data = text.encode("cp1252")
        path = os.path.join(out_dir, TEXTS[name])
        with open(path, "wb") as f:
            f.write(data)


if __name__ == "__main__":
    if len(sys.argv) != 3:
        raise SystemExit(__doc__)
    main(sys.argv[1], sys.argv[2])
