"""The exceptions of the velquon package."""


class PanelError(Exception):
    """A call on the panel failed; the message is the C interface's (velquon_error())."""


class PanelClosedError(PanelError):
    """The panel was used after close() (or after the luma device's cleanup())."""


class LibraryNotFoundError(PanelError):
    """libvelquon-panel.so.0 cannot be loaded; the message says what is missing and where it was
    looked for."""
