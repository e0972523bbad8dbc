#!/usr/bin/python3
"""What the browser's accessibility tree (AT-SPI, as Orca reads it) holds of the lesson's page: each
push button in the page named NAME, as "NAME enabled" or "NAME disabled", one a line.

Usage: orca-web-tree.py NAME...   (on the session's accessibility bus)
"""
import sys

import pyatspi


def page_buttons(node, depth=0):
    """The push buttons under node, depth first; the browser's own window parts are few."""
    if node is None or depth > 60:
        return
    try:
        role = node.getRole()
        if role == pyatspi.ROLE_PUSH_BUTTON:
            yield node
        for child in node:
            yield from page_buttons(child, depth + 1)
    except Exception:  # a node gone while it is read: the page changes under the walk
        return


def documents(node, depth=0):
    """The web documents under node, not looking into them."""
    if node is None or depth > 60:
        return
    try:
        if node.getRole() == pyatspi.ROLE_DOCUMENT_WEB:
            yield node
            return
        for child in node:
            yield from documents(child, depth + 1)
    except Exception:
        return


def main(names):
    desktop = pyatspi.Registry.getDesktop(0)
    browsers = [app for app in desktop if app is not None
                and any(name in (app.name or "").lower() for name in ("chrom", "minibrowser", "firefox"))]
    # Firefox's window has its toolbar's buttons beside the page, one of them "Stop" while a page
    # loads: there, only what is in its documents.
    roots = [document for browser in browsers for document in
             (documents(browser) if "firefox" in (browser.name or "").lower() else [browser])]
    for root in roots:
        for button in page_buttons(root):
            name = (button.name or "").strip()
            if name in names:
                state = "enabled" if button.getState().contains(pyatspi.STATE_ENABLED) else "disabled"
                print(name, state)


if __name__ == "__main__":
    main(set(sys.argv[1:]))
