"""The small expression language of a layout's `when` conditions and of the values that bars,
gauges and graphs show: names of data (player.status, cpu.cores[0], fs["/"].percent), numbers,
strings, true and false, arithmetic (+ - * / %), comparisons (== != < <= > >=), and, or, not,
and parentheses. Parsed once into a tree that is evaluated against the data; nothing of Python
is reachable from it (no eval, no attributes, no calls).

A name whose data is missing (no player, an unknown core) is None: comparisons with it are
false, arithmetic with it is None, and it counts as false.
"""

import operator
import re

from .errors import ExpressionError

_TOKEN = re.compile(
    r"""\s*(?:
      (?P<number>\d+(?:\.\d*)?(?:[eE][+-]?\d+)?|\.\d+(?:[eE][+-]?\d+)?)
    | (?P<string>"(?:[^"\\]|\\.)*"|'(?:[^'\\]|\\.)*')
    | (?P<name>[A-Za-z][A-Za-z0-9_]*)
    | (?P<op>==|!=|<=|>=|[-+*/%<>()\[\].])
    )""",
    re.VERBOSE,
)

_COMPARE = {
    "==": operator.eq,
    "!=": operator.ne,
    "<": operator.lt,
    "<=": operator.le,
    ">": operator.gt,
    ">=": operator.ge,
}
_ARITHMETIC = {
    "+": operator.add,
    "-": operator.sub,
    "*": operator.mul,
    "/": operator.truediv,
    "%": operator.mod,
}
_WORDS = {"and", "or", "not", "true", "false"}


def _tokens(text):
    position = 0
    found = []
    while position < len(text):
        if text[position:].strip() == "":
            break
        match = _TOKEN.match(text, position)
        if not match:
            raise ExpressionError(f"unexpected {text[position:].strip()[:10]!r} in {text!r}")
        kind = match.lastgroup
        value = match.group(kind)
        if kind == "string":
            value = re.sub(r"\\(.)", r"\1", value[1:-1])
        elif kind == "number":
            value = float(value) if any(c in value for c in ".eE") else int(value)
        found.append((kind, value))
        position = match.end()
    found.append(("end", None))
    return found


def lookup(data, path):
    """The value at Path (a tuple of keys: names and indexes) in Data, or None."""
    value = data
    for key in path:
        try:
            value = value[key]
        except (KeyError, IndexError, TypeError):
            return None
    return value


class Expression:
    """A parsed expression: value(data) evaluates it, names are the data paths it reads."""

    def __init__(self, text):
        self.text = text
        self._tokens = _tokens(text)
        self._at = 0
        self.names = []
        self._tree = self._or()
        if self._peek()[0] != "end":
            raise ExpressionError(f"unexpected {self._peek()[1]!r} in {text!r}")
        del self._tokens

    def __repr__(self):
        return f"Expression({self.text!r})"

    # Parsing: each rule returns a function of the data.
    def _peek(self):
        return self._tokens[self._at]

    def _take(self):
        token = self._tokens[self._at]
        self._at += 1
        return token

    def _is(self, kind, value):
        token = self._peek()
        return token[0] == kind and token[1] == value

    def _expect(self, value):
        token = self._take()
        if token[1] != value or token[0] not in ("op",):
            raise ExpressionError(f"expected {value!r} in {self.text!r}")

    def _or(self):
        left = self._and()
        while self._is("name", "or"):
            self._take()
            right = self._and()
            left = (lambda a, b: lambda d: a(d) or b(d))(left, right)
        return left

    def _and(self):
        left = self._not()
        while self._is("name", "and"):
            self._take()
            right = self._not()
            left = (lambda a, b: lambda d: a(d) and b(d))(left, right)
        return left

    def _not(self):
        if self._is("name", "not"):
            self._take()
            inner = self._not()
            return lambda d: not inner(d)
        return self._comparison()

    def _comparison(self):
        left = self._sum()
        token = self._peek()
        if token[0] == "op" and token[1] in _COMPARE:
            self._take()
            right = self._sum()
            compare = _COMPARE[token[1]]

            def compared(d, left=left, right=right):
                a, b = left(d), right(d)
                if a is None or b is None:
                    return compare is operator.ne and (a is None) != (b is None)
                try:
                    return compare(a, b)
                except TypeError:
                    return False

            if self._peek()[0] == "op" and self._peek()[1] in _COMPARE:
                raise ExpressionError(f"chained comparison in {self.text!r}: use and")
            return compared
        return left

    def _arithmetic(self, operators, operand):
        left = operand()
        while self._peek()[0] == "op" and self._peek()[1] in operators:
            apply = _ARITHMETIC[self._take()[1]]
            right = operand()

            def combined(d, left=left, right=right, apply=apply):
                a, b = left(d), right(d)
                try:
                    return apply(a, b)
                except (TypeError, ZeroDivisionError):
                    return None

            left = combined
        return left

    def _sum(self):
        return self._arithmetic("+-", self._product)

    def _product(self):
        return self._arithmetic("*/%", self._unary)

    def _unary(self):
        if self._is("op", "-"):
            self._take()
            inner = self._unary()

            def negated(d):
                value = inner(d)
                return -value if isinstance(value, (int, float)) else None

            return negated
        return self._atom()

    def _atom(self):
        kind, value = self._take()
        if kind in ("number", "string"):
            return lambda d: value
        if kind == "op" and value == "(":
            inner = self._or()
            self._expect(")")
            return inner
        if kind == "name" and value in ("true", "false"):
            return (lambda d: True) if value == "true" else (lambda d: False)
        if kind == "name" and value not in _WORDS:
            path = self._path(value)
            self.names.append(path)
            return lambda d: lookup(d, path)
        raise ExpressionError(
            f"unexpected {'end' if kind == 'end' else repr(value)} in {self.text!r}"
        )

    def _path(self, first):
        path = [first]
        while True:
            if self._is("op", "."):
                self._take()
                kind, value = self._take()
                if kind != "name":
                    raise ExpressionError(f"a name must follow '.' in {self.text!r}")
                path.append(value)
            elif self._is("op", "["):
                self._take()
                kind, value = self._take()
                if kind not in ("number", "string") or isinstance(value, float):
                    raise ExpressionError(
                        f"an index is a whole number or a string in {self.text!r}"
                    )
                self._expect("]")
                path.append(value)
            else:
                return tuple(path)

    def value(self, data):
        return self._tree(data)

    def holds(self, data):
        return bool(self._tree(data))


def parse_path(text):
    """A data name alone (cpu.cores[0]) as a path tuple; raises ExpressionError otherwise."""
    expression = Expression(text)
    if len(expression.names) != 1 or not re.fullmatch(r"[\w.\[\]\"' /-]+", text.strip()):
        raise ExpressionError(f"{text!r} is not a data name")
    return expression.names[0]
