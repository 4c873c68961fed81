"""The expression language of `when` and `value`, and the format strings of text widgets."""

import pytest

from velquon.screens.errors import ExpressionError
from velquon.screens.expression import Expression
from velquon.screens.template import Template

DATA = {
    "player": {"status": "Playing", "playing": True, "title": "Song", "position": 65.5},
    "cpu": {"percent": 42.25, "cores": [10.0, 90.0]},
    "fs": {"/": {"percent": 71.0}},
    "mpd": None,
}


@pytest.mark.parametrize(
    "text, value",
    [
        ("player.playing", True),
        ('player.status == "Playing"', True),
        ("player.status != 'Paused' and cpu.percent > 40", True),
        ("not player.playing or cpu.percent < 10", False),
        ("cpu.cores[1] - cpu.cores[0]", 80.0),
        ("(cpu.percent + 7.75) / 2 * 3 % 7", (42.25 + 7.75) / 2 * 3 % 7),
        ('fs["/"].percent >= 71', True),
        ("-cpu.percent", -42.25),
        ("true and not false", True),
        ("1e2 == 100", True),
        # Missing data: None, false in comparisons, nothing in arithmetic; never an error.
        ("mpd.title", None),
        ("mpd.title == 'x'", False),
        ("mpd.title != 'x'", True),
        ("cpu.cores[7] > 0", False),
        ("nothing.here + 1", None),
        ("cpu.percent / 0", None),
        ("player.title > 3", False),
    ],
)
def test_expressions(text, value):
    assert Expression(text).value(DATA) == value


@pytest.mark.parametrize(
    "text",
    [
        "player.__class__",  # no attributes of Python objects: _ cannot start a name
        "cpu.percent >",
        "1 < 2 < 3",
        "open('x')",
        "cpu.cores[1.5]",
        "cpu.",
        "a = 1",
        "(cpu.percent",
        "",
    ],
)
def test_bad_expressions(text):
    with pytest.raises(ExpressionError):
        Expression(text)


def test_names_read():
    assert Expression('player.playing and fs["/"].percent > cpu.cores[0]').names == [
        ("player", "playing"),
        ("fs", "/", "percent"),
        ("cpu", "cores", 0),
    ]


@pytest.mark.parametrize(
    "text, shown",
    [
        ("{cpu.percent:3.0f}%", " 42%"),
        ("{player.title} {player.position:.0f}s", "Song 66s"),
        ("{fs[/].percent:.0f} {cpu.cores[1]:.1f}", "71 90.0"),
        ("[{mpd.title:>5}]", "[]"),  # no data: empty
        ("{player.title:5.1f}", "Song"),  # text where a number was asked for: the text
        ("{{literal}}", "{literal}"),
    ],
)
def test_templates(text, shown):
    assert Template(text).format(DATA) == shown


@pytest.mark.parametrize(
    "text",
    [
        "{}",
        "{0}",
        "{cpu.percent!r}",
        "{cpu.__class__}",
        "{cpu.percent:{x}}",
        "{cpu",
        "{cpu.percent:zz}",
    ],
)
def test_bad_templates(text):
    with pytest.raises(ExpressionError):
        Template(text)
