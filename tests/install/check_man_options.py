#!/usr/bin/env python3
"""Compares the options a program lists in --help with those its man page documents.

usage: check_man_options.py MAN_PAGE [--section TITLE] -- PROGRAM [ARG...]

The program's help is read from its standard output (option lines are indented by two blanks
and start with a dash, as CLI11 writes them). The man page's options are the tagged paragraphs
(.TP) of the section TITLE (default OPTIONS). Exits 1 and names every option found on one
side only.
"""
import os
import re
import subprocess
import sys

OPTION = re.compile(r"(?<![\w-])(--?[A-Za-z0-9][\w-]*)")


def help_options(argv):
    env = dict(os.environ, COLUMNS="200")
    out = subprocess.run(argv, capture_output=True, text=True, timeout=60, env=env)
    if out.returncode != 0:
        sys.exit(f"{argv[0]} --help exited with {out.returncode}:\n{out.stderr}")
    found = set()
    for line in out.stdout.splitlines():
        m = re.match(r"^  (-\S.*)$", line)
        if not m:
            continue
        # The option names end where the value or the description starts.
        names = re.split(r"\s", m.group(1).strip(), maxsplit=1)[0]
        for name in names.split(","):
            if OPTION.fullmatch(name):
                found.add(name)
    return found


def roff_text(line):
    line = line.replace("\\-", "-").replace("\\(lq", '"').replace("\\(rq", '"')
    return re.sub(r"\\f[BIRP]|\\f\(..|\\&", "", line)


def man_options(path, section):
    found = set()
    in_section = False
    tag_next = False
    with open(path, encoding="utf-8") as f:
        for raw in f:
            line = raw.rstrip("\n")
            if line.startswith(".SH"):
                title = roff_text(line[3:]).strip().strip('"')
                in_section = title == section
                continue
            if not in_section:
                continue
            if line.startswith(".TP"):
                tag_next = True
                continue
            if tag_next:
                tag_next = False
                found.update(OPTION.findall(roff_text(line)))
    if not found:
        sys.exit(f"{path}: no options in section {section}")
    return found


def main():
    args = sys.argv[1:]
    if "--" not in args or args.index("--") < 1:
        sys.exit(__doc__)
    split = args.index("--")
    head, program = args[:split], args[split + 1:]
    man_page, section = head[0], "OPTIONS"
    if len(head) == 3 and head[1] == "--section":
        section = head[2]
    documented = man_options(man_page, section)
    offered = help_options(program)
    missing = sorted(offered - documented)
    stale = sorted(documented - offered)
    for name in missing:
        print(f"{man_page}: {name} is in --help but not in section {section}")
    for name in stale:
        print(f"{man_page}: {name} is in section {section} but not in --help")
    if missing or stale:
        return 1
    print(f"{os.path.basename(man_page)} [{section}]: {len(offered)} options agree")
    return 0


if __name__ == "__main__":
    sys.exit(main())
