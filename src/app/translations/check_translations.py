#!/usr/bin/env python3
"""Checks the window's translation files.

    check_translations.py [--lupdate PATH --include DIR --sources DIR...] FILE.ts...

Every entry must be translated, keep the placeholders (%1, %n), the line ends and blanks at
either end and the file patterns of the English text, use the glossary's terms (glossary.tsv
beside this script) and leave the names in it untranslated. With --lupdate, the files are first
brought up to date with the sources in a scratch copy, so a text added to or removed from the
window without a translation, or a translation left for a text that is gone, is reported too.
Exits 1 and names each fault when there is one.
"""
import argparse
import os
import re
import shutil
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ET

HERE = os.path.dirname(os.path.abspath(__file__))


def read_glossary(path):
    terms, names = [], []
    languages = None
    in_names = False
    with open(path, encoding="utf-8") as f:
        for line in f:
            line = line.rstrip("\n")
            if not line or line.startswith("#"):
                continue
            if line == "[names]":
                in_names = True
                continue
            if in_names:
                names.append(line)
                continue
            cells = line.split("\t")
            if languages is None:
                languages = cells[1:]
                continue
            english = [t for t in cells[0].split("|")]
            forms = {lang: cell.split("|") for lang, cell in zip(languages, cells[1:])}
            terms.append((english, forms))
    return terms, names


def term_matches(text, terms):
    """The terms found in an English text, a longer match winning over one inside it."""
    found = []
    for index, (english, _) in enumerate(terms):
        for word in english:
            for m in re.finditer(r"(?<![\w.])" + re.escape(word) + r"(?![\w])", text, re.IGNORECASE):
                found.append((m.start(), m.end(), index))
    kept = []
    for start, end, index in found:
        if any(s <= start and end <= e and (e - s) > (end - start) for s, e, _ in found):
            continue
        kept.append(index)
    return sorted(set(kept))


def edges(text):
    lead = re.match(r"\s*", text).group(0)
    trail = re.search(r"\s*$", text).group(0)
    return lead, trail


def placeholders(text):
    return sorted(re.findall(r"%(?:\d+|n)", text))


def patterns(text):
    return sorted(re.findall(r"\*\.[\w*]+", text))


def language_of(path, root):
    lang = root.get("language") or ""
    m = re.search(r"_([a-z]{2}(?:_[A-Z]{2})?)\.ts$", path)
    return lang if lang else (m.group(1) if m else "")


def check_file(path, display, terms, names, faults):
    root = ET.parse(path).getroot()
    lang = language_of(display, root)
    for context in root.iter("context"):
        ctx = context.findtext("name")
        for message in context.iter("message"):
            source = message.findtext("source") or ""
            where = f"{display}: [{ctx}] {source!r}"
            tr = message.find("translation")
            kind = tr.get("type") if tr is not None else "missing"
            if kind in ("vanished", "obsolete"):
                faults.append(f"{where}: the text is no longer in the window (obsolete entry)")
                continue
            if kind == "unfinished" or tr is None:
                faults.append(f"{where}: not translated")
                continue
            forms = [f.text or "" for f in tr.findall("numerusform")] or [tr.text or ""]
            for text in forms:
                if not text.strip():
                    faults.append(f"{where}: empty translation")
                    continue
                if placeholders(text) != placeholders(source):
                    faults.append(f"{where}: placeholders differ in {text!r}")
                if edges(text) != edges(source):
                    faults.append(f"{where}: line ends or blanks at the ends differ in {text!r}")
                if patterns(text) != patterns(source):
                    faults.append(f"{where}: file patterns differ in {text!r}")
                for name in names:
                    if name in source and name not in text:
                        faults.append(f"{where}: the name {name} is missing from {text!r}")
                for index in term_matches(source, terms):
                    english, by_language = terms[index]
                    wanted = by_language.get(lang)
                    if not wanted:
                        continue
                    if not any(w.lower() in text.lower() for w in wanted):
                        faults.append(
                            f"{where}: '{english[0]}' is '{' or '.join(wanted)}' in {lang}, not in {text!r}")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--lupdate")
    parser.add_argument("--include", action="append", default=[])
    parser.add_argument("--sources", nargs="+", default=[])
    parser.add_argument("--glossary", default=os.path.join(HERE, "glossary.tsv"))
    parser.add_argument("ts", nargs="+")
    args = parser.parse_args()

    terms, names = read_glossary(args.glossary)
    faults = []
    with tempfile.TemporaryDirectory() as scratch:
        for path in args.ts:
            checked = path
            if args.lupdate:
                checked = os.path.join(scratch, os.path.basename(path))
                shutil.copyfile(path, checked)
                command = [args.lupdate, "-silent", "-locations", "none"]
                for include in args.include:
                    command += ["-I", include]
                subprocess.run(command + args.sources + ["-ts", checked], check=True)
            check_file(checked, os.path.basename(path), terms, names, faults)
    for fault in faults:
        print(fault)
    print(f"{len(args.ts)} translation files checked, {len(faults)} faults")
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
