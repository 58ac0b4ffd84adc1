#!/usr/bin/python3
# What a screen reader finds in the main window, read over the accessibility bus (AT-SPI): every
# object that takes the keyboard has a name, and the window's controls carry the names of the texts
# that label them, with the roles a screen reader announces.
#
# Usage: accessible_names.py   (on the session bus whose accessibility bus the program is on)
# Exits 0 when all is well, 1 with the findings otherwise.
import sys
import time

import pyatspi
from gi.repository import Atspi

WINDOW = "Camera"
# (role, name); each must be there. Roles are compared as AT-SPI's values, not as their names, which
# change between releases (a push button's reads "push button" with AT-SPI 2.46, "button" with 2.56).
EXPECTED = [
    (pyatspi.ROLE_SLIDER, "Brightness"),
    (pyatspi.ROLE_SLIDER, "Contrast"),
    (pyatspi.ROLE_TEXT, "Image count:"),
    (pyatspi.ROLE_TEXT, "Referral number"),
    (pyatspi.ROLE_TEXT, "Picture Output Directory"),
    (pyatspi.ROLE_COMBO_BOX, "Camera Selection"),
    (pyatspi.ROLE_PUSH_BUTTON, "Capture Image"),
    (pyatspi.ROLE_PUSH_BUTTON, "Reset Image Adjustment"),
    (pyatspi.ROLE_PUSH_BUTTON, "Change"),
]
TRIES = 300  # 30 s in steps of 0.1 s: the program registers on the bus once its window is up
FOCUSABLE_AT_LEAST = len(EXPECTED)


def children(accessible):
    try:
        return [c for c in (accessible.getChildAtIndex(i) for i in range(accessible.childCount)) if c is not None]
    except Exception:  # an object that went away while it was read
        return []


def main_window():
    """The top-level window (a frame) named WINDOW among the applications on the bus, or None."""
    for application in children(pyatspi.Registry.getDesktop(0)):
        for window in children(application):
            if window.name == WINDOW and window.getRole() == pyatspi.ROLE_FRAME:
                return window
    return None


def walk(accessible):
    yield accessible
    for child in children(accessible):
        yield from walk(child)


def focusable(accessible):
    return accessible.getState().contains(pyatspi.STATE_FOCUSABLE)


def wait_for_window():
    """The window once it is on the bus with all its controls, or None after TRIES attempts."""
    for _ in range(TRIES):
        window = main_window()
        if window is not None and sum(focusable(a) for a in walk(window)) >= FOCUSABLE_AT_LEAST:
            return window
        time.sleep(0.1)
    return None


def findings(window):
    found = []
    seen = set()
    for accessible in walk(window):
        role, name = accessible.getRole(), accessible.name
        seen.add((role, name))
        if focusable(accessible) and not name:
            found.append(f"a focusable {accessible.getRoleName()} without a name")
    for role, name in EXPECTED:
        if (role, name) not in seen:
            named = sorted(Atspi.role_get_name(r) for r, n in seen if n == name)
            also = f" (a {', '.join(named)} is)" if named else ""
            found.append(f"no {Atspi.role_get_name(role)} named '{name}'{also}")
    return found


def main():
    window = wait_for_window()
    if window is None:
        applications = [a.name for a in children(pyatspi.Registry.getDesktop(0))]
        print(f"FAIL: no window '{WINDOW}' with its controls on the accessibility bus; applications: {applications}")
        return 1
    found = findings(window)
    for finding in found:
        print(f"FAIL: {finding}")
    if found:
        print("The window as read:")
        for accessible in walk(window):
            state = " focusable" if focusable(accessible) else ""
            print(f"  {accessible.getRoleName()} '{accessible.name}'{state}")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
