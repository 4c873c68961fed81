"""The exceptions of the velquon package: PanelError and its kinds, as the C interface tells them
(velquon_error_kind()), so that a program can act on the kind (wait for the holder, ask its user
to join the group, to plug a panel in) and show the message."""


class PanelError(Exception):
    """A call on the panel failed; the message is the C interface's (velquon_error())."""


class PanelNotFoundError(PanelError):
    """No panel was found, or none that the path or serial number names; the message says where
    the library looked and what puts a panel there."""


class PanelPermissionError(PanelError):
    """This user may not use the panel (the USB device's rights, the group of the shared panel);
    the message names the fix."""


class PanelBusyError(PanelError):
    """Another program holds the panel (the message names it where it can), or this program has
    it open already through another Panel."""


class PanelClosedError(PanelError):
    """The panel was used after close() (or after the luma device's cleanup())."""


class LibraryNotFoundError(PanelError):
    """libvelquon-panel.so.0 cannot be loaded; the message says what is missing and where it was
    looked for."""
