"""velquon-screens FILE: the screens of a layout file on the panel. See velquon-screens(1)."""

import argparse
import os
import sys
from pathlib import Path

from . import layout as layouts
from .daemon import Screens
from .errors import LayoutError
from .widgets import Context


SHIPPED = "media.toml"


def shipped_layouts():
    """The directory of the shipped layouts: PREFIX/share/velquon/screens beside the installed
    package (PREFIX/lib/python3/dist-packages/velquon), or python/layouts in the source tree."""
    package = Path(__file__).resolve().parent
    for directory in (
        package.parents[4] / "share" / "velquon" / "screens",
        package.parents[1] / "layouts",
    ):
        if (directory / SHIPPED).is_file():
            return directory
    return None


def default_file():
    """The user's layout, $XDG_CONFIG_HOME/velquon/screens.toml; the shipped media layout while
    there is none."""
    config = os.environ.get("XDG_CONFIG_HOME") or os.path.expanduser("~/.config")
    path = os.path.join(config, "velquon", "screens.toml")
    shipped = shipped_layouts()
    if not os.path.exists(path) and shipped is not None:
        log(f"no {path}: showing {shipped / SHIPPED}")
        return str(shipped / SHIPPED)
    return path


def log(message):
    print(f"velquon-screens: {message}", file=sys.stderr, flush=True)


def arguments(argv):
    parser = argparse.ArgumentParser(
        prog="velquon-screens",
        description="Shows the screens of a layout file on the Velquon panel: text, clocks, bars, "
        "graphs, pictures, the machine's state and what is playing.",
    )
    parser.add_argument(
        "file",
        nargs="?",
        default=None,
        help="the layout (default: $XDG_CONFIG_HOME/velquon/screens.toml)",
    )
    parser.add_argument(
        "--panel", help="the panel's path or location (default: the first usable one)"
    )
    parser.add_argument("--serial", help="the USB panel with this serial number")
    parser.add_argument("--check", action="store_true", help="check the file and end")
    parser.add_argument("--render", metavar="PNG", help="draw a page into a picture file and end")
    parser.add_argument("--page", type=int, default=1, help="the page --render draws (from 1)")
    parser.add_argument("--root", default="/", help=argparse.SUPPRESS)  # /proc and /sys under it
    parser.add_argument(
        "-v", "--verbose", action="store_true", help="tell keys, page changes and reloads"
    )
    return parser.parse_args(argv)


def main(argv=None):
    options = arguments(sys.argv[1:] if argv is None else argv)
    path = options.file or default_file()
    try:
        layout = layouts.load(path)
    except LayoutError as error:
        log(str(error))
        return 2
    if options.check:
        return 0
    if options.render:
        if not 1 <= options.page <= len(layout.pages):
            log(f"{path} has {len(layout.pages)} pages, no page {options.page}")
            return 2
        screens = Screens(path, layout, root=options.root, log=log)
        data = screens.read_all(options.page - 1)
        layout.pages[options.page - 1].render(Context(data)).save(options.render)
        screens.close()
        return 0
    serial = options.serial or (None if options.panel else layout.serial)
    panel = options.panel or (None if options.serial else layout.panel)
    return Screens(
        path,
        layout,
        panel=panel,
        serial=serial,
        root=options.root,
        log=log,
        verbose=options.verbose,
    ).run()


if __name__ == "__main__":
    sys.exit(main())
