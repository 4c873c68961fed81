"""Layout files: what they set, and bad files refused as a whole with the file, the line and
what is wrong."""

import textwrap

import pytest

from velquon.screens import layout as layouts
from velquon.screens.errors import LayoutError

FONT = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"

GOOD = f"""\
[screens]
rotate = 8
font = "{FONT}"

[keys]
next = ["right", "0x20"]

[source.weather]
command = ["cat", "/dev/null"]
every = 600

[[page]]
name = "clock"
key = "1"
[[page.widget]]
type = "clock"
format = "%H:%M"

[[page]]
name = "playing"
key = ["2", "enter"]
seconds = 20
when = "player.playing"
priority = "foreground"
[[page.widget]]
type = "text"
text = "{{player.title}} {{weather.text}}"
"""


def test_a_good_file(layout_file):
    layout = layouts.load(str(layout_file(GOOD)))
    assert layout.rotate == 8
    assert layout.next_keys == (23, 32) and layout.previous_keys == (22, 33)
    clock, playing = layout.pages
    assert (clock.name, clock.keys, clock.seconds, clock.priority) == (
        "clock",
        (1,),
        None,
        "info",
    )
    assert (playing.keys, playing.seconds, playing.priority) == ((2, 87), 20, "foreground")
    assert playing.eligible({"player": {"playing": True}})
    assert not playing.eligible({"player": None})
    assert layout.sources["weather"].command == ["cat", "/dev/null"]
    assert layout.sources["weather"].every == 600


def widget_file(settings):
    return f"[[page]]\n[[page.widget]]\n{textwrap.dedent(settings)}"


@pytest.mark.parametrize(
    "text, line, message",
    [
        (
            widget_file('type = "sparkline"'),
            3,
            "unknown widget type 'sparkline' (one of text, clock",
        ),
        (
            widget_file('type = "bar"\nx = "left"\nh = 4\nw = 4\nvalue = "cpu.percent"'),
            4,
            "x of a bar widget must be a whole number, not 'left'",
        ),
        (
            widget_file('type = "text"\ntext = "x"\nfont = "No Such Font Family"'),
            5,
            "font of a text widget: no font named 'No Such Font Family' (fontconfig offers",
        ),
        (
            widget_file('type = "text"\ntext = "x"\nfont = "/no/such/font.ttf"'),
            5,
            "font of a text widget: no font file /no/such/font.ttf",
        ),
        (
            widget_file('type = "rect"\nx = 120\ny = 0\nw = 10\nh = 4'),
            6,
            "w = 10 of a rect widget at x = 120 is off the glass (x + w at most 128)",
        ),
        (
            widget_file('type = "rect"\nx = 0\ny = 64\nw = 10\nh = 4'),
            5,
            "y = 64 of a rect widget is off the glass (0 to 63)",
        ),
        (
            widget_file('type = "line"\nx1 = 0\ny1 = 0\nx2 = 128\ny2 = 3'),
            6,
            "x2, y2 = 128, 3 of a line widget is off the glass",
        ),
        (
            widget_file('type = "bar"\nw = 10\nh = 6\nvalue = "cpu.percent"\ncolour = "dark"'),
            7,
            "unknown setting 'colour' of a bar widget",
        ),
        (
            widget_file('type = "bar"\nw = 10\nh = 6\nvalue = "cpu.precent +"'),
            6,
            "value of a bar widget: unexpected end",
        ),
        (
            widget_file('type = "bar"\nw = 10\nh = 6\nvalue = "cpus.percent"'),
            6,
            "value of a bar widget: no data 'cpus'",
        ),
        (
            widget_file('type = "text"\ntext = "{cpu.percent:q}"'),
            4,
            "text of a text widget: '{cpu.percent:q}': bad format",
        ),
        (
            widget_file('type = "text"\ntext = "x"\nalign = "middle"'),
            5,
            "align of a text widget is one of 'left', 'center', 'right', not 'middle'",
        ),
        (
            widget_file('type = "image"\nfile = "missing.png"'),
            4,
            "file of a image widget: cannot read",
        ),
        (widget_file('type = "bar"\nw = 10\nh = 6'), 2, "a bar widget needs 'value'"),
        (widget_file('text = "x"'), 2, "a widget needs 'type'"),
        ('[[page]]\nkey = "blue"\n', 2, "key of [[page]]: 'blue' is no key"),
        (
            '[[page]]\npriority = "high"\n',
            2,
            "priority of [[page]] is one of 'background', 'info', 'foreground', not 'high'",
        ),
        (
            '[screens]\npriority = "alert"\n[[page]]\n',
            2,
            "priority of [screens] is one of 'background', 'info', 'foreground', not 'alert'",
        ),
        (
            '[screens]\nname = " "\n[[page]]\n',
            2,
            "name of [screens] is empty",
        ),
        ('[[page]]\nwhen = "player.playing and"\n', 2, "when of [[page]]: unexpected end"),
        (
            "[screens]\nrotate = -1\n[[page]]\n",
            2,
            "rotate of [screens] must be from 0 to 86400, not -1",
        ),
        ("[screens]\nrotat = 5\n[[page]]\n", 2, "unknown setting 'rotat' of [screens]"),
        (
            '[source.cpu]\nfile = "/x"\n[[page]]\n',
            1,
            "[source.cpu]: cpu is a built-in source's name",
        ),
        (
            '[source.out]\ncommand = "ls | wc"\n[[page]]\n',
            2,
            "command of [source.out] is a list of words, or a line with shell = true",
        ),
        (
            '[[page]]\n[[page.widget]]\ntype = "line"\nx1 = 0\ny1 = 0\nx2 = = 1\ny2 = 1\n',
            6,
            "not TOML: ",
        ),
        ("[screens]\n", 0, "no page: a layout has one [[page]] at least"),
    ],
)
def test_bad_files(layout_file, text, line, message):
    path = layout_file(text)
    with pytest.raises(LayoutError) as raised:
        layouts.load(str(path))
    error = raised.value
    assert (error.file, error.line) == (str(path), line), str(error)
    assert error.message.startswith(message), error.message
    assert str(error).startswith(f"{path}:{line}: " if line else f"{path}: ")


def test_the_line_is_that_of_the_widget_of_its_page(layout_file):
    """Errors in later pages and widgets point at their own lines, not the first's."""
    text = (
        GOOD
        + '[[page]]\n[[page.widget]]\ntype = "rect"\nw = 4\nh = 4\n[[page.widget]]\ntype = "rect"\nw = 4\nh = 99\n'
    )
    path = layout_file(text)
    with pytest.raises(LayoutError) as raised:
        layouts.load(str(path))
    assert raised.value.line == text.splitlines().index("h = 99") + 1


def test_pages_take_the_files_priority_unless_they_give_one(layout_file):
    """"normal", the name layouts had for info before the service managed screens, is info."""
    layout = layouts.load(
        str(
            layout_file(
                '[screens]\nname = "den"\npriority = "background"\n[[page]]\n'
                '[[page]]\npriority = "normal"\n[[page]]\npriority = "foreground"\n'
            )
        )
    )
    assert (layout.name, layout.priority) == ("den", "background")
    assert [page.priority for page in layout.pages] == ["background", "info", "foreground"]
    assert layouts.load(str(layout_file("[[page]]\n"))).name == "velquon-screens"


def test_a_file_that_cannot_be_read(tmp_path):
    with pytest.raises(LayoutError, match="cannot read it: No such file or directory"):
        layouts.load(str(tmp_path / "missing.toml"))
    (tmp_path / "latin1.toml").write_bytes(b'[[page]]\nname = "caf\xe9"\n')
    with pytest.raises(LayoutError, match="not UTF-8 text"):
        layouts.load(str(tmp_path / "latin1.toml"))
