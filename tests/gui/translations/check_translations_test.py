#!/usr/bin/env python3
"""The translation checker finds each kind of fault in a small file, and passes a sound one."""
import os
import subprocess
import sys
import tempfile

CHECKER = sys.argv[1]

GLOSSARY = """# test glossary
en\tde
device|devices\tGerät
device log\tGeräteprotokoll
log\tProtokoll
[names]
Quillark
"""

SOUND = [
    ("Connect", "Verbinden"),
    ("No device connected", "Kein Gerät verbunden"),
    ("Purge Device Log", "Geräteprotokoll löschen"),  # the longer term wins over "log", "device"
    ("Module ID: %1\n", "Modul-ID: %1\n"),
    ("Quillark ready\n", "Quillark ist bereit\n"),
    ("Text Log (*.log);;All Files (*.*)", "Textprotokoll (*.log);;Alle Dateien (*.*)"),
]

FAULTY = [
    ("Help", None, "not translated"),
    ("Module Type: %1\n", "Modultyp:\n", "placeholders differ"),
    ("Connected\n", "Verbunden", "line ends or blanks"),
    ("Boot Device", "Appareil démarrer", "'device' is 'Gerät'"),
    ("Quillark ready\n", "Federkiel ist bereit\n", "the name Quillark"),
    ("Binary Log (*.bin)", "Binäres Protokoll (*.dat)", "file patterns differ"),
    ("Gone", "Weg", "obsolete entry"),
]


def ts_file(entries):
    lines = ['<?xml version="1.0" encoding="utf-8"?>', '<!DOCTYPE TS>', '<TS version="2.1" language="de">',
             "<context>", "<name>main</name>"]
    for source, translation, *rest in entries:
        esc = lambda t: t.replace("&", "&amp;").replace("<", "&lt;").replace(">", "&gt;")
        lines.append("<message><source>%s</source>" % esc(source))
        if translation is None:
            lines.append('<translation type="unfinished"></translation>')
        elif source == "Gone":
            lines.append('<translation type="vanished">%s</translation>' % esc(translation))
        else:
            lines.append("<translation>%s</translation>" % esc(translation))
        lines.append("</message>")
    lines += ["</context>", "</TS>"]
    return "\n".join(lines)


def run(directory, entries):
    path = os.path.join(directory, "quillark_de.ts")
    with open(path, "w", encoding="utf-8") as f:
        f.write(ts_file(entries))
    glossary = os.path.join(directory, "glossary.tsv")
    with open(glossary, "w", encoding="utf-8") as f:
        f.write(GLOSSARY)
    return subprocess.run([sys.executable, CHECKER, "--glossary", glossary, path],
                          capture_output=True, text=True)


def main():
    failures = []
    with tempfile.TemporaryDirectory() as d:
        sound = run(d, SOUND)
        if sound.returncode != 0:
            failures.append("a sound file was refused:\n" + sound.stdout)
        faulty = run(d, SOUND + FAULTY)
        if faulty.returncode != 1:
            failures.append("a faulty file was accepted")
        reported = faulty.stdout.splitlines()
        for source, _, fault in FAULTY:
            if not any(repr(source) in line and fault in line for line in reported):
                failures.append(f"not reported: {source!r} ({fault})")
        if len(reported) != len(FAULTY) + 1:  # one line per fault and the summary
            failures.append("unexpected report:\n" + faulty.stdout)
    for failure in failures:
        print(failure)
    print(f"{2 + len(FAULTY) - len(failures)} passed, {len(failures)} failed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
