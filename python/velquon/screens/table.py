"""Reading one table of a layout file: typed settings with defaults, each error told with the
file and the line of the setting (or of its table)."""

import re

from .errors import ExpressionError, LayoutError
from .expression import Expression
from .template import Template

_HEADER = re.compile(r"\s*(\[\[?)\s*([^\]]+?)\s*\]\]?")
_KEY = re.compile(
    r"""\s*((?:[A-Za-z0-9_-]+|"[^"]*"|'[^']*')(?:\s*\.\s*(?:[A-Za-z0-9_-]+|"[^"]*"|'[^']*'))*)\s*="""
)


def _key_parts(text):
    parts = re.findall(r"""[A-Za-z0-9_-]+|"[^"]*"|'[^']*'""", text)
    return [part[1:-1] if part[0] in "\"'" else part for part in parts]


class Lines:
    """Where each table and setting of a TOML text starts: a path (keys, and indexes into arrays
    of tables) to its line number. Finds the usual layouts of a file; what it cannot place is
    told at its table's line."""

    def __init__(self, text):
        self._where = {}
        arrays = {}
        current = ()
        in_multiline = None
        for number, line in enumerate(text.splitlines(), 1):
            if in_multiline:
                if in_multiline in line:
                    in_multiline = None
                continue
            header = _HEADER.match(line)
            key = None if header else _KEY.match(line)
            if header:
                names = _key_parts(header.group(2))
                path = []
                for position, name in enumerate(names):
                    path.append(name)
                    if position < len(names) - 1 and tuple(path) in arrays:
                        path.append(arrays[tuple(path)])
                path = tuple(path)
                if header.group(1) == "[[":
                    arrays[path] = arrays.get(path, -1) + 1
                    path += (arrays[path],)
                current = path
                self._where.setdefault(current, number)
            elif key:
                self._where.setdefault(current + tuple(_key_parts(key.group(1))), number)
                rest = line[key.end() :]
                for quote in ('"""', "'''"):
                    if rest.count(quote) == 1:
                        in_multiline = quote

    def line(self, path):
        path = tuple(path)
        while path:
            if path in self._where:
                return self._where[path]
            path = path[:-1]
        return 0


_TYPE_NAMES = {
    int: "a whole number",
    float: "a number",
    str: "a string",
    bool: "true or false",
    list: "a list",
    dict: "a table",
}


class Table:
    """One table of the file (Values, a dict from tomllib) at Path, for Owner ("a text widget")."""

    def __init__(self, file, lines, path, values, owner):
        self.file = file
        self.lines = lines
        self.path = tuple(path)
        self.values = values
        self.owner = owner
        self._used = set()

    def error(self, message, key=None):
        return LayoutError(self.file, self.lines.line(self.path + ((key,) if key else ())), message)

    def has(self, key):
        return key in self.values

    def get(self, key, kind, default=None, *, required=False, choices=None, low=None, high=None):
        self._used.add(key)
        if key not in self.values:
            if required:
                raise self.error(f"{self.owner} needs {key!r}")
            return default
        value = self.values[key]
        kinds = kind if isinstance(kind, tuple) else (kind,)
        ok = any(
            isinstance(value, k) and not (k in (int, float) and isinstance(value, bool))
            for k in kinds
        )
        if float in kinds and isinstance(value, int) and not isinstance(value, bool):
            ok = True
            value = float(value)
        if not ok:
            wanted = " or ".join(_TYPE_NAMES.get(k, k.__name__) for k in kinds)
            raise self.error(f"{key} of {self.owner} must be {wanted}, not {value!r}", key)
        if choices is not None and value not in choices:
            raise self.error(
                f"{key} of {self.owner} is one of {', '.join(map(repr, choices))}, not {value!r}",
                key,
            )
        if low is not None and value < low or high is not None and value > high:
            raise self.error(
                f"{key} of {self.owner} must be from {low} to {high}, not {value!r}", key
            )
        return value

    def strings(self, key, default=()):
        """A string or a list of strings, as a tuple."""
        value = self.get(key, (str, list), None)
        if value is None:
            return tuple(default)
        if isinstance(value, str):
            return (value,)
        if not all(isinstance(item, (str, int)) and not isinstance(item, bool) for item in value):
            raise self.error(f"{key} of {self.owner} must be a list of strings", key)
        return tuple(str(item) for item in value)

    def _parsed(self, parse, key, default, required):
        text = self.get(key, str, default, required=required)
        if text is None:
            return None
        try:
            return parse(text)
        except ExpressionError as error:
            raise self.error(f"{key} of {self.owner}: {error}", key) from None

    def expression(self, key, default=None, *, required=False):
        return self._parsed(Expression, key, default, required)

    def template(self, key, default=None, *, required=False):
        return self._parsed(Template, key, default, required)

    def table(self, key, owner):
        value = self.get(key, dict, {})
        return Table(self.file, self.lines, self.path + (key,), value, owner)

    def tables(self, key, owner):
        value = self.get(key, list, [])
        found = []
        for index, item in enumerate(value):
            if not isinstance(item, dict):
                raise self.error(f"{key} of {self.owner} must be tables ([[{key}]])", key)
            found.append(Table(self.file, self.lines, self.path + (key, index), item, owner))
        return found

    def check_names(self, key, names, sources):
        """Refuses data of no source (a misspelt name)."""
        for path in names:
            if path[0] not in sources:
                raise self.error(
                    f"{key} of {self.owner}: no data {path[0]!r} (the sources are {', '.join(sorted(sources))})",
                    key,
                )

    def done(self):
        """Refuses the settings nobody asked for (a misspelt name)."""
        for key in self.values:
            if key not in self._used:
                raise self.error(f"unknown setting {key!r} of {self.owner}", key)
