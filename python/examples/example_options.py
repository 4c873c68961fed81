"""What the examples share: which panel to open (the command line's --panel, --serial and
--rotate) and a clean end on SIGTERM as on Ctrl-C, so that the panel is left blank and dark."""

import argparse
import signal
import sys
from pathlib import Path

# Run from a source checkout: the package beside this directory.
sys.path.insert(0, str(Path(__file__).resolve().parent.parent))


def arguments(description, rotate=True):
    parser = argparse.ArgumentParser(description=description)
    parser.add_argument("--panel", metavar="PATH", help="the panel's path or location "
                        "(python3 -m velquon lists them); the first usable panel by default")
    parser.add_argument("--serial", help="the serial number of the USB panel to open instead")
    if rotate:
        parser.add_argument("--rotate", type=int, choices=range(4), default=0,
                            help="quarter turns clockwise, as luma.core turns its devices")
    options = parser.parse_args()
    # SIGTERM ends the program as Ctrl-C does: through the with statements and luma's cleanup.
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(0))
    return options


def run(main):
    """Runs Main until Ctrl-C or SIGTERM; a panel that cannot be opened or used ends it with the
    reason and status 1."""
    import velquon

    try:
        main()
    except KeyboardInterrupt:
        pass
    except velquon.PanelError as error:
        sys.exit(f"{Path(sys.argv[0]).name}: {error}")
