"""Format strings over the data: "{cpu.percent:3.0f}%", "{player.artist} - {player.title}",
"{fs[/home].percent:.0f}". The fields are data names resolved by velquon.screens (never Python
attributes or code); a field with no data (no player, a missing file) is shown empty."""

import _string
import string

from .errors import ExpressionError
from .expression import lookup


class _Formatter(string.Formatter):
    def get_field(self, field_name, args, kwargs):
        return lookup(kwargs["data"], Template.path(field_name)), field_name

    def format_field(self, value, format_spec):
        if value is None:
            return ""
        try:
            return format(value, format_spec)
        except (TypeError, ValueError):
            # A value of another kind than the format asks for (a number shown as text).
            return format(str(value), "")


_FORMATTER = _Formatter()


class Template:
    """A parsed format string: text(data) fills it in; names are the data paths it reads."""

    def __init__(self, text):
        self.text = text
        self.names = []
        try:
            parsed = list(_FORMATTER.parse(text))
        except ValueError as error:
            raise ExpressionError(f"{text!r}: {error}") from None
        for _literal, field, format_spec, conversion in parsed:
            if field is None:
                continue
            if field == "" or field.isdigit():
                raise ExpressionError(f"{text!r}: a field names its data, as in {{cpu.percent}}")
            if conversion:
                raise ExpressionError(f"{text!r}: no conversion (!{conversion}) in a field")
            if "{" in (format_spec or ""):
                raise ExpressionError(f"{text!r}: no nested fields in a format")
            self.names.append(self.path(field))
            try:
                format(0.0, format_spec)
            except ValueError:
                try:
                    format("", format_spec)
                except ValueError:
                    raise ExpressionError(f"{text!r}: bad format {format_spec!r} for {field}") from None

    @staticmethod
    def path(field):
        try:
            first, rest = _string.formatter_field_name_split(field)
            path = [first]
            for _is_attribute, key in rest:
                path.append(key)
        except ValueError as error:
            raise ExpressionError(f"bad field {field!r}: {error}") from None
        for key in path:
            if isinstance(key, str) and (key == "" or key.startswith("_")):
                raise ExpressionError(f"bad field {field!r}")
        return tuple(path)

    def format(self, data):
        return _FORMATTER.vformat(self.text, (), {"data": data})
