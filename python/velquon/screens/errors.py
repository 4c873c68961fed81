"""The errors of velquon-screens."""


class ExpressionError(ValueError):
    """A condition or value that does not parse."""


class LayoutError(ValueError):
    """A layout file that cannot be used: the file, the line (0 when unknown) and what is wrong."""

    def __init__(self, file, line, message):
        super().__init__(f"{file}:{line}: {message}" if line else f"{file}: {message}")
        self.file = file
        self.line = line
        self.message = message
