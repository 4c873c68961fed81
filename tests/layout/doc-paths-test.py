#!/usr/bin/python3
# The documents that map the tree name only what is there:
# - every path from the project root in docs/architecture.md, CONTRIBUTING.md, README.md and the
#   folders' README.md files (`backends/usb/UsbHidBackend.cpp`, `tests/usbvm/`, `lcdd/LcdKeyNames.*`)
#   exists; a path that starts with a folder of the tree, or with one that the tree no longer has
#   (driver/, library/, clib/, common/), counts as one; in a folder's README it may also be a path
#   from that folder. "NAME" stands for any name, "*" as in a shell;
# - a folder's README.md names every file and folder directly in it, and every file name it
#   writes without a folder (`Reports.h`, `SocketFraming.*`) is a file of that folder (a folder
#   written alone, `usb/`, is one of its own where it has one, else one from the project root);
# - a file name written without a folder in the tree's documents is a file somewhere in the tree.
# Usage: doc-paths-test.py <project root>
import fnmatch
import os
import re
import subprocess
import sys

root = sys.argv[1]
RETIRED = {"driver", "library", "clib", "common"}
FILE_SUFFIXES = ("h", "cpp", "c", "inc", "py", "sh", "cmake", "txt", "in", "map", "conf", "toml",
                 "rules", "supp", "md", "service", "sysusers", "pbm", "png")


def tree_files():
    """The files of the tree as git has them (tracked or new, not ignored); outside a checkout,
    every file but build trees, dot folders and Python's caches."""
    listing = subprocess.run(["git", "-C", root, "ls-files", "--cached", "--others", "--exclude-standard"],
                             capture_output=True, text=True)
    if listing.returncode == 0:
        return [f for f in listing.stdout.splitlines() if os.path.exists(os.path.join(root, f))]
    found = []
    for top, folders, names_here in os.walk(root):
        if top == root:
            folders[:] = [d for d in folders if not d.startswith(("build", ".", "dist"))]
        folders[:] = [d for d in folders if d != "__pycache__"]
        found += [os.path.relpath(os.path.join(top, n), root) for n in names_here]
    return found


files = tree_files()
folders = {os.path.dirname(f) for f in files}
for f in list(folders):
    while f:
        f = os.path.dirname(f)
        folders.add(f)
tops = {f.split("/")[0] for f in files if "/" in f}
path_re = re.compile(r"(?<![\w./~$*@:-])((?:[A-Za-z0-9_.-]+/)+[A-Za-z0-9_.*-]*)")


def exists(path):
    pattern = path.replace("NAME", "*")
    if pattern.endswith("/"):
        pattern = pattern.rstrip("/")
        return any(fnmatch.fnmatchcase(d, pattern) for d in folders)
    return any(fnmatch.fnmatchcase(f, pattern) for f in files) or \
        any(fnmatch.fnmatchcase(d, pattern) for d in folders)


def paths_in(text):
    for m in path_re.finditer(text):
        path = m.group(1).rstrip(".,:;")
        if path.split("/")[0] in tops | RETIRED:
            yield text.count("\n", 0, m.start()) + 1, path


problems = []
readmes = sorted(f for f in files if os.path.basename(f) == "README.md" and "/" in f)
for doc in ["docs/architecture.md", "CONTRIBUTING.md", "README.md"] + readmes:
    with open(os.path.join(root, doc), encoding="utf-8") as source:
        text = source.read()
    # A folder's README may write its own subfolders' files from the folder (bench/'s
    # `protocol/PlannerBench.cpp`).
    here = os.path.dirname(doc) if doc in readmes else ""
    for line, path in paths_in(text):
        if not exists(path) and not (here and exists(here + "/" + path)):
            problems.append(f"{doc}:{line}: {path} is not in the tree")

name_re = re.compile(r"`([A-Za-z0-9_.*-]+\.(?:" + "|".join(FILE_SUFFIXES) + r"|\*)|[A-Za-z0-9_-]+/)`")

# In the tree's documents a file written without its folder (`Reports.h` in the row of
# protocol/) is at least the name of a file somewhere in the tree.
basenames = {os.path.basename(f) for f in files}
for doc in ["docs/architecture.md", "CONTRIBUTING.md", "README.md"]:
    with open(os.path.join(root, doc), encoding="utf-8") as source:
        text = source.read()
    for m in name_re.finditer(text):
        name = m.group(1)
        if name.endswith("/") or "/" in name:
            continue
        if not any(fnmatch.fnmatchcase(b, name) for b in basenames):
            problems.append(f"{doc}:{text.count(chr(10), 0, m.start()) + 1}: {name} is no file of the tree")
for readme in readmes:
    folder = os.path.dirname(readme)
    with open(os.path.join(root, readme), encoding="utf-8") as source:
        text = source.read()
    here = sorted({f[len(folder) + 1:].split("/")[0] + ("/" if f[len(folder) + 1:].count("/") else "")
                   for f in files if f.startswith(folder + "/")})
    named = set()
    for m in name_re.finditer(text):
        name = m.group(1)
        line = text.count("\n", 0, m.start()) + 1
        matches = [h for h in here if fnmatch.fnmatchcase(h, name)]
        if name.endswith("/") and not matches:
            continue  # a folder from the project root (`protocol/`), checked as a path above
        if not matches:
            problems.append(f"{readme}:{line}: {name} is not in {folder}/")
        named.update(matches)
    # A file without a suffix (a program, a Makefile) is named by its whole name.
    named.update(h for h in here if f"`{h}`" in text)
    for h in here:
        if h != "README.md" and h not in named:
            problems.append(f"{readme}: {folder}/{h} is not named")

for p in problems:
    print(p)
if problems:
    print(f"{len(problems)} names in the documents that the tree does not bear out")
    sys.exit(1)
print(f"{len(readmes)} folder READMEs and the tree's documents: every path named is there")
