#!/usr/bin/env python3
"""Makes the pseudo-language used by the translation checks.

    make_pseudo.py GLOSSARY IN.ts OUT.ts

Every text of IN.ts (as lupdate wrote it from the sources) gets a translation that starts with
"\u27e6" and ends with "\u27e7", has its letters replaced by accented ones and is about 40 %
longer. Whatever the program or Qt reads in a text stays as it is: placeholders (%1, %n),
markup, file patterns of file-dialog filters, line ends and blanks at either end, and the
names the glossary says are never translated. A text on screen without both markers escaped
translation; a widget too narrow for the longer text shows it cut.
"""
import math
import re
import sys
import xml.etree.ElementTree as ET

OPEN, CLOSE = "\u27e6", "\u27e7"
ACCENTED = dict(zip(
    "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ",
    "áƀçđéƒĝĥíĵķĺḿñóƥʠŕšŧúṽŵẋýžÁƁÇĐÉƑĜĤÍĴĶĹḾÑÓƤɊŔŠŦÚṼŴẊÝŽ"))
FILLER = "ŀóŕéḿ íƥšúḿ đóĺóŕ šíŧ áḿéŧ "


def names_from(glossary):
    names, in_names = [], False
    with open(glossary, encoding="utf-8") as f:
        for line in f:
            line = line.strip()
            if line == "[names]":
                in_names = True
            elif in_names and line and not line.startswith("#"):
                names.append(line)
    return sorted(names, key=len, reverse=True)


def accent(text, names):
    # Kept verbatim: placeholders, tags, entities, file patterns and names.
    keep = [r"%(?:\d+|n)", r"<[^>]*>", r"&\w+;", r"\*\.[\w*]+"] + [re.escape(n) for n in names]
    pieces = re.split("(" + "|".join(keep) + ")", text)
    out = []
    for i, piece in enumerate(pieces):
        out.append(piece if i % 2 else "".join(ACCENTED.get(c, c) for c in piece))
    return "".join(out)


def longer(body):
    extra = math.ceil(len(body) * 0.4)
    return body + (" " + FILLER * (extra // len(FILLER) + 1))[:extra].rstrip()


def mark(text, names):
    lead = re.match(r"\s*", text).group(0)
    trail = re.search(r"\s*$", text[len(lead):]).group(0)
    body = text[len(lead):len(text) - len(trail)]
    if not body:
        return text
    if ";;" in body or re.search(r"\(\*\.[^)]*\)$", body):
        # A file-dialog filter: each label marked, its patterns left for Qt to read.
        parts = []
        for part in body.split(";;"):
            m = re.match(r"(.*?)(\s*\([^)]*\))?$", part)
            parts.append(OPEN + longer(accent(m.group(1), names)) + CLOSE + (m.group(2) or ""))
        return lead + ";;".join(parts) + trail
    return lead + OPEN + longer(accent(body, names)) + CLOSE + trail


def main():
    glossary, source, target = sys.argv[1:4]
    names = names_from(glossary)
    tree = ET.parse(source)
    root = tree.getroot()
    root.set("language", "en")
    root.set("sourcelanguage", "en")
    for message in root.iter("message"):
        text = message.findtext("source") or ""
        translation = message.find("translation")
        for child in list(translation):
            translation.remove(child)
        translation.attrib.pop("type", None)
        if message.get("numerus") == "yes":
            translation.text = None
            for _ in range(2):  # English has two forms
                ET.SubElement(translation, "numerusform").text = mark(text, names)
        else:
            translation.text = mark(text, names)
    tree.write(target, encoding="utf-8", xml_declaration=True)


if __name__ == "__main__":
    main()
