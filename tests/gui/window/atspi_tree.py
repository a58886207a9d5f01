#!/usr/bin/python3
"""Lists the accessible tree of the running quillark window over AT-SPI, the way a screen
reader or UI automation sees it, and fails when a control has no name.

usage: atspi_tree.py [--press NAME] [--settle SECONDS] [--windows]
--press first activates the push button NAME through its AT-SPI action, as assistive
technology would, and lists the tree SECONDS later (default 5). --windows also fails when a
window of the program is not announced as one (role frame or dialog)."""
import sys
import time

import pyatspi

CONTROLS = {
    pyatspi.ROLE_PUSH_BUTTON, pyatspi.ROLE_TOGGLE_BUTTON, pyatspi.ROLE_CHECK_BOX, pyatspi.ROLE_COMBO_BOX,
    pyatspi.ROLE_TEXT, pyatspi.ROLE_ENTRY, pyatspi.ROLE_PROGRESS_BAR, pyatspi.ROLE_TABLE, pyatspi.ROLE_PAGE_TAB,
}


def find_app(timeout):
    end = time.time() + timeout
    while time.time() < end:
        desktop = pyatspi.Registry.getDesktop(0)
        for app in desktop:
            if app is not None and app.name == "quillark":
                return app
        time.sleep(0.2)
    return None


def label_of(node):
    for rel in node.getRelationSet():
        if rel.getRelationType() == pyatspi.RELATION_LABELLED_BY and rel.getNTargets():
            return rel.getTarget(0).name
    return ""


def walk(node, depth, out, unnamed):
    role = node.getRoleName()
    name = node.name or ""
    label = label_of(node)
    shown = f"{'  ' * depth}{role} \"{name}\"" + (f" labelled by \"{label}\"" if label else "")
    out.append(shown)
    showing = node.getState().contains(pyatspi.STATE_SHOWING)
    if node.getRole() in CONTROLS and showing and not (name.strip() or label.strip()):
        unnamed.append(shown.strip())
    for child in node:
        if child is not None:
            walk(child, depth + 1, out, unnamed)


def find_button(node, name):
    if node.getRole() == pyatspi.ROLE_PUSH_BUTTON and (node.name or "").replace("&", "") == name:
        return node
    for child in node:
        if child is not None:
            found = find_button(child, name)
            if found is not None:
                return found
    return None


def main():
    args = sys.argv[1:]
    press = args[args.index("--press") + 1] if "--press" in args else None
    settle = float(args[args.index("--settle") + 1]) if "--settle" in args else 5.0
    app = find_app(30)
    if app is None:
        print("atspi: quillark is not on the accessibility bus")
        return 1
    if press:
        button = None
        end = time.time() + 20
        while button is None and time.time() < end:
            button = find_button(app, press)
            time.sleep(0.2)
        if button is None:
            print(f"atspi: no push button \"{press}\"")
            return 1
        button.queryAction().doAction(0)
        print(f"atspi: pressed \"{press}\"; the tree {settle:g} s later:")
        time.sleep(settle)
    out, unnamed = [], []
    walk(app, 0, out, unnamed)
    print("\n".join(out))
    if "--windows" in args:
        not_windows = [f"{w.getRoleName()} \"{w.name}\"" for w in app
                       if w is not None and w.getRole() not in (pyatspi.ROLE_FRAME, pyatspi.ROLE_DIALOG)]
        if not_windows:
            print("atspi: windows not announced as windows:\n  " + "\n  ".join(not_windows))
            return 1
    if unnamed:
        print("atspi: controls without a name:\n  " + "\n  ".join(unnamed))
        return 1
    print(f"atspi: {len(out)} accessible objects, every shown control named")
    return 0


if __name__ == "__main__":
    sys.exit(main())
