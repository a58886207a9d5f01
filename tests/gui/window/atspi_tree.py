#!/usr/bin/python3
"""Lists the accessible tree of the running quillark window over AT-SPI, the way a screen
reader or UI automation sees it, and fails when a control has no name."""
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


def main():
    app = find_app(30)
    if app is None:
        print("atspi: quillark is not on the accessibility bus")
        return 1
    out, unnamed = [], []
    walk(app, 0, out, unnamed)
    print("\n".join(out))
    if unnamed:
        print("atspi: controls without a name:\n  " + "\n  ".join(unnamed))
        return 1
    print(f"atspi: {len(out)} accessible objects, every shown control named")
    return 0


if __name__ == "__main__":
    sys.exit(main())
