"""python3 -m velquon: lists the panels present, one a line, and why one cannot be used; below
the shared panel, its screens. Exits 1 when there is none (saying where it looked and what puts
a panel there) or listing failed."""

import sys

from . import PanelError, _library, panels


def main():
    try:
        found = panels()
    except PanelError as error:
        print(f"velquon: {error}", file=sys.stderr)
        return 1
    if not found:
        print(f"velquon: no panel found: {_library.where_looked()}", file=sys.stderr)
        return 1
    for info in found:
        line = f"{info.vendor_id:04X}:{info.product_id:04X} {info.origin} {info.path}"
        if info.serial_number:
            line += f" serial={info.serial_number}"
        print(line if info.usable else f"{line} unusable: {info.problem}")
        for screen in info.screens:  # the shared panel's, as velquon list tells them
            print(
                f"  screen program={screen.program} pid={screen.pid} uid={screen.uid}"
                f' name="{screen.name}" priority={screen.priority.name.lower()}'
                f" shown={'yes' if screen.shown else 'no'}"
            )
    return 0


if __name__ == "__main__":
    sys.exit(main())
