#!/usr/bin/python3
# Every quoted #include names its file from the project root ("backends/HidBackend.h"), but for
# the build tree's generated files and the installed headers that include each other by their
# installed names; and no file of a Qt-free folder includes a header of a Qt folder.
# Usage: include-layout-test.py <project root>
import os
import re
import sys

QT_FREE = ['protocol/', 'picture/', 'backends/', 'socket/', 'server/', 'core/', 'cinterface/', 'input/', 'service/', 'emulator/PanelModel', 'emulator/Ks0108', 'lcdd/']
QT_FOLDERS = ['hid/', 'component/', 'app/', 'panel/', 'qtprogram/', 'emulator/VirtualPanel', 'emulator/GlassImage']
INSTALLED = ['component/Velquon.h', 'component/VelquonExport.h', 'hid/BoundHandler.h']
CXX = (".h", ".hpp", ".cpp", ".cc", ".c", ".inc")

root = sys.argv[1]
files = []
for top, folders, names_here in os.walk(root):
    if top == root:
        # Build trees and tools' caches hold generated files of their own.
        folders[:] = [d for d in folders if not d.startswith(("build", ".", "dist"))]
    folders[:] = [d for d in folders if d != "__pycache__"]
    files += [os.path.relpath(os.path.join(top, n), root) for n in names_here]
names = {os.path.basename(f) for f in files}
problems = []
for f in files:
    if not f.endswith(CXX):
        continue
    with open(os.path.join(root, f), encoding="utf-8") as source:
        for number, line in enumerate(source, 1):
            m = re.match(r'\s*#\s*include\s*"([^"]+)"', line)
            if not m:
                continue
            name = m.group(1)
            where = f"{f}:{number}: #include \"{name}\""
            if "/" not in name:
                if f in INSTALLED and os.path.join(os.path.dirname(f), name) in INSTALLED:
                    continue
                sibling = [i for i in INSTALLED if os.path.basename(i) == name]
                if f in INSTALLED and sibling:
                    continue
                if name in names:
                    problems.append(where + ": names no folder")
                continue
            if name.startswith("velquon/") and os.path.exists(os.path.join(root, "include", name)):
                continue
            if not os.path.exists(os.path.join(root, name)):
                problems.append(where + ": no such file from the project root")
                continue
            qt_free = any(f.startswith(p) for p in QT_FREE)
            if qt_free and any(name.startswith(p) for p in QT_FOLDERS):
                problems.append(where + ": a Qt-free file includes a header of a Qt folder")
for problem in problems:
    print(problem)
sys.exit(1 if problems else 0)
