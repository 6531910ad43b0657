#!/usr/bin/python3
"""Reads the merged menu with the freedesktop rules (pyxdg) from an extracted package root and
checks that the folder 内部velk系统 is one top-level folder holding exactly the two entries.
Arguments: the extracted root, then root menu files; a file given as PATH=alone must also show the
entries nowhere else (a layout that merges after its own folders, so the package's exclusions
take effect; where the merge comes first, the desktop's own Office and Settings folders re-include
them by their main category)."""
import os
import shutil
import sys
import tempfile

root = sys.argv[1]
failures = []


def walk(menu, path=()):
    for sub in menu.Submenus:
        yield path + (sub.Name,), sub
        yield from walk(sub, path + (sub.Name,))


for argument in sys.argv[2:]:
    layout, _, alone = argument.partition("=")
    config = tempfile.mkdtemp()
    try:
        # Only the package's files and the desktop's root menu: nothing installed on this machine.
        os.makedirs(os.path.join(config, "menus"))
        menu_file = os.path.join(config, "menus", os.path.basename(layout))
        shutil.copy(layout, menu_file)
        os.environ["XDG_CONFIG_DIRS"] = os.path.join(root, "etc/xdg") + ":" + config
        os.environ["XDG_DATA_DIRS"] = os.path.join(root, "usr/share")
        os.environ["XDG_CONFIG_HOME"] = os.path.join(config, "home")
        os.environ["XDG_DATA_HOME"] = os.path.join(config, "home")
        import xdg.BaseDirectory
        import importlib
        importlib.reload(xdg.BaseDirectory)
        import xdg.Menu
        importlib.reload(xdg.Menu)
        menu = xdg.Menu.parse(menu_file)
        name = os.path.basename(layout)
        folders = [(path, sub) for path, sub in walk(menu) if sub.Name == "内部velk系统"]
        if len(folders) != 1 or len(folders[0][0]) != 1:
            failures.append("%s: the folder appears as %s" % (name, [p for p, _ in folders]))
            continue
        folder = folders[0][1]
        entries = sorted(e.DesktopFileID for e in folder.MenuEntries)
        if entries != ["velk.desktop", "velkcfg.desktop"]:
            failures.append("%s: the folder holds %s" % (name, entries))
        if folder.getName() != "内部velk系统" or folder.getIcon() != "velk":
            failures.append("%s: the folder is shown as %r with icon %r"
                            % (name, folder.getName(), folder.getIcon()))
        for path, sub in walk(menu):
            if sub is folder or alone != "alone":
                continue
            strays = [e.DesktopFileID for e in sub.MenuEntries
                      if e.DesktopFileID in ("velk.desktop", "velkcfg.desktop")]
            if strays:
                failures.append("%s: %s also in %s" % (name, strays, "/".join(path)))
        for entry in folder.MenuEntries:
            if entry.DesktopEntry.getIcon() != "velk":
                failures.append("%s: %s names the icon %r"
                                % (name, entry.DesktopFileID, entry.DesktopEntry.getIcon()))
    finally:
        shutil.rmtree(config)

for f in failures:
    print(f)
sys.exit(1 if failures else 0)
