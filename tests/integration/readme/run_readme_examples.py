#!/usr/bin/env python3
"""Runs every shell example (```sh block) of the README as written, so none can drift.

usage: run_readme_examples.py README BUILD_DIR

Each block runs in bash with -e and pipefail, in a scratch directory in which `build` is the
build tree and `module.bin` a small device log (as a log saved with `log_util -o` would be),
with a private virtual-port registry, so the examples' virtual devices meet nothing else and
their files land in the scratch directory. What each example says it does is checked where
its output shows it. Blocks that need hardware, a server or root are skipped, each with its
reason; a block this script does not know is run, so a new example is tested from the start.
Exits 0 when every block that ran passed, 1 otherwise, 77 when the build lacks a program the
examples use.
"""
import os
import re
import shutil
import subprocess
import sys
import tempfile

# A block is skipped when its text contains the key; the value says why.
SKIPPED = {
    "make run": "builds the project and opens the window on a display",
    "sudo apt install": "installs the packages (root)",
    "sudo usermod": "changes the user's groups (root)",
    "sudo -u postgres": "needs the line's PostgreSQL server",
    "quillark-station -m release.bin": "needs modules on USB ports and a merged release image",
}

# What a block's output must hold, by a text of the block, for the comments to be true.
EXPECTED = {
    "updater -p \"$PORT\" -i": [
        "ID:0A1B2C3D4E",  # module ID
        "Registration code:QLRKSIM0000000000000000AB",  # registration code
        "\n0.9.4",  # bootloader version
        " Tarvexa Module\n",  # the port table lists the virtual module
        "Update done!",  # the image was programmed
        "Operation complete",  # and the BLE adapter's
    ],
    "quillark-package verify": [
        "Verified: the signature holds and every image matches the manifest.",
        "Release package t2-2.4.1.qpkg: Tarvexa T2 2.4.1, signed by key ",  # the updater's check
        "Update done!",
    ],
    "--by package": [
        "Yield by package and station\n",
        re.compile(r"^  Tarvexa T2 2\.4\.1 [0-9a-f]{16}  \S+ +2 +2 +0 +0 +100\.0 ", re.M),
    ],
    "--format jsonl | jq": [
        # The selection finds entries: one time stamp per line.
        re.compile(r"\A(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d UTC\n)+\Z"),
    ],
}

# Files a block leaves behind that must say what its comment says.
EXPECTED_FILES = {
    "--format csv > module.csv": [("module.csv", "time,key,detail")],
    "log_util -p \"$PORT\" -o module.bin > module.txt": [("module.txt", "Decoding module.bin")],
}


def blocks(readme):
    text = open(readme, encoding="utf-8").read()
    for m in re.finditer(r"^```sh\n(.*?)^```", text, re.S | re.M):
        line = text.count("\n", 0, m.start()) + 1
        yield line, m.group(1)


def check_output(block, out, scratch):
    problems = []
    for key, wants in EXPECTED.items():
        if key not in block:
            continue
        for want in wants:
            ok = want.search(out) if isinstance(want, re.Pattern) else want in out
            if not ok:
                problems.append(f"output lacks {want.pattern if isinstance(want, re.Pattern) else want!r}")
    for key, files in EXPECTED_FILES.items():
        if key not in block:
            continue
        for name, want in files:
            path = os.path.join(scratch, name)
            content = open(path, encoding="utf-8", errors="replace").read() if os.path.exists(path) else ""
            if want not in content:
                problems.append(f"{name} lacks {want!r}")
    return problems


def main():
    readme, build = sys.argv[1], os.path.abspath(sys.argv[2])
    for tool in ("bin/updater", "bin/log_util", "bin/ble_update", "bin/quillark-sim", "bin/quillark-package",
                 "bench/make_devicelog"):
        if not os.access(os.path.join(build, tool), os.X_OK):
            print(f"skipped: {tool} is not part of this build")
            return 77
    failures = 0
    ran = 0
    with tempfile.TemporaryDirectory() as scratch:
        os.symlink(build, os.path.join(scratch, "build"))
        os.mkdir(os.path.join(scratch, "ports"))
        subprocess.run([os.path.join(build, "bench/make_devicelog"), "1", "week.bin"], cwd=scratch, check=True)
        with open(os.path.join(scratch, "week.bin"), "rb") as f, open(os.path.join(scratch, "module.bin"), "wb") as o:
            o.write(f.read(6000))
        env = dict(os.environ, QUILLARK_VIRTUAL_PORTS_DIR=os.path.join(scratch, "ports"))
        for line, block in blocks(readme):
            reason = next((why for key, why in SKIPPED.items() if key in block), None)
            if reason:
                print(f"README.md:{line}: skipped: {reason}")
                continue
            ran += 1
            # Whatever a failed block left running in the background ends with it.
            script = "set -euo pipefail\ntrap 'kill $(jobs -p) 2>/dev/null || true' EXIT\n" + block
            try:
                r = subprocess.run(["bash", "-c", script], cwd=scratch, env=env, capture_output=True,
                                   text=True, timeout=60, stdin=subprocess.DEVNULL)
            except subprocess.TimeoutExpired:
                print(f"README.md:{line}: FAIL: did not end within 60 s")
                failures += 1
                continue
            problems = [] if r.returncode == 0 else [f"exit status {r.returncode}"]
            problems += check_output(block, r.stdout, scratch)
            if problems:
                failures += 1
                print(f"README.md:{line}: FAIL: {'; '.join(problems)}")
                print("--- block\n" + block + "--- stdout\n" + r.stdout + "--- stderr\n" + r.stderr)
            else:
                print(f"README.md:{line}: ok")
    if ran == 0:
        print("no example was run")
        return 1
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
