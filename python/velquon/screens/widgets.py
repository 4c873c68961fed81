"""The widgets of a page, placed in pixels on the 128x64 glass: text, clock, bar, gauge, graph,
image (and icon), line, rect and invert. Each is read from its table of the layout file, tells
the data it reads and how often (every), what it would draw now (state: the page is drawn again
only when a state changed) and when its picture changes by itself (a clock's next second, a
scrolling text's next step, an animation's next frame)."""

import collections
import math
import os
import time

from PIL import Image, ImageChops, ImageDraw, ImageSequence

from .. import HEIGHT, WIDTH
from .errors import ExpressionError
from .fonts import FontError, load
from .template import Template


DARK, LIGHT = 0, 255


class Context:
    """What a page is drawn from: the data, the wall clock (now, seconds since the epoch) and
    the monotonic clock (for scrolling and animations)."""

    def __init__(self, data, now=None, monotonic=None):
        self.data = data
        self.now = time.time() if now is None else now
        self.monotonic = time.monotonic() if monotonic is None else monotonic


class Widget:
    kind = "widget"
    # Settings common to every widget.
    every_default = 1.0

    def __init__(self, table, defaults):
        self.table = table
        self.when = table.expression("when")
        self.every = table.get("every", float, self.every_default, low=0.05, high=86400)
        self.color = (
            DARK if table.get("color", str, "dark", choices=("dark", "light")) == "dark" else LIGHT
        )
        self.names = list(self.when.names) if self.when else []
        self.parse(table, defaults)
        table.done()
        table.check_names(
            "value" if table.has("value") else "text" if table.has("text") else "when",
            self.names,
            defaults.sources,
        )

    def parse(self, table, defaults):
        pass

    def box(self, table, *, need_size=True, width=None, height=None):
        """x, y, w and h of the widget, checked to lie on the glass. Without need_size, w and h
        default to Width and Height (None for width: to the right edge)."""
        x = table.get("x", int, 0)
        y = table.get("y", int, 0)
        for key, value, limit in (("x", x, WIDTH), ("y", y, HEIGHT)):
            if not 0 <= value < limit:
                raise table.error(
                    f"{key} = {value} of {table.owner} is off the glass (0 to {limit - 1})", key
                )
        if need_size:
            w = table.get("w", int, required=True)
            h = table.get("h", int, required=True)
        else:
            # A size of its own (a text's line) is cut at the edge of the glass.
            w = table.get("w", int, WIDTH - x if width is None else min(width, WIDTH - x))
            h = table.get("h", int, None if height is None else min(height, HEIGHT - y))
        if w is not None and (w < 1 or x + w > WIDTH):
            raise table.error(
                f"w = {w} of {table.owner} at x = {x} is off the glass (x + w at most {WIDTH})", "w"
            )
        if h is not None and (h < 1 or y + h > HEIGHT):
            raise table.error(
                f"h = {h} of {table.owner} at y = {y} is off the glass (y + h at most {HEIGHT})",
                "h",
            )
        return x, y, w, h

    def value_expression(self, table):
        expression = table.expression("value", required=True)
        self.names += expression.names
        return expression

    def parse_scale(self, table):
        """The value a bar or gauge shows and the range it shows it in (min to max)."""
        self.value = self.value_expression(table)
        self.low = table.get("min", float, 0.0)
        self.high = table.get("max", float, 100.0)
        if self.high == self.low:
            raise table.error(f"min and max of {table.owner} are the same", "max")

    def shown(self, context):
        return self.when is None or self.when.holds(context.data)

    def state(self, context):
        return None

    def draw(self, image, context):
        raise NotImplementedError

    def next_change(self, context):
        """The monotonic time at which the picture changes without new data, or None."""
        return None

    def sample(self, context):
        """Called every `every` seconds on every page (graphs keep their history)."""


def _number(value):
    return (
        value
        if isinstance(value, (int, float)) and not isinstance(value, bool) and math.isfinite(value)
        else None
    )


def _fraction(value, low, high):
    value = _number(value)
    if value is None or high == low:
        return None
    return min(1.0, max(0.0, (value - low) / (high - low)))


class Text(Widget):
    kind = "text"

    def parse(self, table, defaults):
        self.template = self.text_template(table)
        self.names += self.template.names
        font_name = table.get("font", str, defaults.font)
        size = table.get("size", int, defaults.size, low=4, high=64)
        try:
            self.font = load(font_name, size)
        except FontError as error:
            raise table.error(
                f"font of {table.owner}: {error}", "font" if table.has("font") else None
            ) from None
        self.align = table.get("align", str, "left", choices=("left", "center", "right"))
        self.scroll = table.get("scroll", bool, False)
        self.speed = table.get("speed", float, 16.0, low=1, high=200)
        self.gap = table.get("gap", int, 16, low=0, high=128)
        self.pause = table.get("pause", float, 2.0, low=0, high=3600)
        ascent, descent = self._metrics()
        self.x, self.y, self.w, self.h = self.box(table, need_size=False, height=ascent + descent)
        self._line_height = ascent + descent
        self._width_cache = {}

    def text_template(self, table):
        return table.template("text", required=True)

    def _metrics(self):
        try:
            ascent, descent = self.font.getmetrics()
        except AttributeError:
            box = self.font.getbbox("Ag")
            ascent, descent = box[3], 0
        return ascent, descent

    def text(self, context):
        return self.template.format(context.data)

    def _width(self, text):
        width = self._width_cache.get(text)
        if width is None:
            box = self.font.getbbox(text) if text else (0, 0, 0, 0)
            width = max(0, box[2])
            if len(self._width_cache) > 64:
                self._width_cache.clear()
            self._width_cache[text] = width
        return width

    def _scrolls(self, text):
        return self.scroll and self._width(text) > self.w

    def _pass(self, text, context):
        """Where a scrolling text is: (its offset in pixels, the monotonic time of the next
        step). Each pass waits `pause` seconds at the start, then runs through at `speed`."""
        run = (self._width(text) + self.gap) / self.speed
        period = self.pause + run
        start = math.floor(context.monotonic / period) * period
        into = context.monotonic - start
        if into < self.pause:
            return 0, start + self.pause
        steps = math.floor((into - self.pause) * self.speed + 1e-9)
        offset = steps % (self._width(text) + self.gap)
        following = start + self.pause + (steps + 1) / self.speed
        return offset, min(following, start + period)

    def _offset(self, text, context):
        return self._pass(text, context)[0]

    def state(self, context):
        text = self.text(context)
        return (text, self._offset(text, context) if self._scrolls(text) else 0)

    def next_change(self, context):
        text = self.text(context)
        if not self._scrolls(text):
            return None
        return self._pass(text, context)[1]

    def draw(self, image, context):
        text = self.text(context)
        mask = Image.new("L", (self.w, self.h), 0)
        draw = ImageDraw.Draw(mask)
        draw.fontmode = "1"
        width = self._width(text)
        if self._scrolls(text):
            offset = self._offset(text, context)
            draw.text((-offset, 0), text, font=self.font, fill=255)
            draw.text((-offset + width + self.gap, 0), text, font=self.font, fill=255)
        else:
            left = {"left": 0, "center": (self.w - width) // 2, "right": self.w - width}[self.align]
            draw.text((left, 0), text, font=self.font, fill=255)
        image.paste(self.color, (self.x, self.y), mask.point(lambda v: 255 if v >= 128 else 0))


class Clock(Text):
    kind = "clock"
    _SECONDS = ("%S", "%T", "%X", "%c", "%r", "%s")

    def text_template(self, table):
        self.format = table.get("format", str, "%H:%M")
        try:
            time.strftime(self.format)
        except ValueError as error:
            raise table.error(f"format of {table.owner}: {error}", "format") from None
        self.period = 1 if any(code in self.format for code in self._SECONDS) else 60
        return Template("")

    def text(self, context):
        return time.strftime(self.format, time.localtime(context.now))

    def state(self, context):
        return self.text(context) + ("|" + str(super().state(context)[1]) if self.scroll else "")

    def next_change(self, context):
        # The next whole second or minute of the wall clock, as a monotonic time.
        wall = (math.floor(context.now / self.period) + 1) * self.period
        change = context.monotonic + (wall - context.now) + 0.002
        scrolled = super().next_change(context)
        return min(change, scrolled) if scrolled else change


class Bar(Widget):
    kind = "bar"

    def parse(self, table, defaults):
        self.parse_scale(table)
        self.direction = table.get(
            "direction", str, "right", choices=("right", "left", "up", "down")
        )
        self.border = table.get("border", bool, True)
        self.x, self.y, self.w, self.h = self.box(table)
        inset = 2 if self.border else 0
        if self.w <= 2 * inset or self.h <= 2 * inset:
            raise table.error(f"{table.owner} is too small for its border", "w")

    def state(self, context):
        fraction = _fraction(self.value.value(context.data), self.low, self.high)
        inset = 2 if self.border else 0
        length = (self.w if self.direction in ("right", "left") else self.h) - 2 * inset
        return None if fraction is None else round(fraction * length)

    def draw(self, image, context):
        draw = ImageDraw.Draw(image)
        x0, y0, x1, y1 = self.x, self.y, self.x + self.w - 1, self.y + self.h - 1
        if self.border:
            draw.rectangle((x0, y0, x1, y1), outline=self.color)
            x0, y0, x1, y1 = x0 + 2, y0 + 2, x1 - 2, y1 - 2
        filled = self.state(context)
        if not filled:
            return
        box = {
            "right": (x0, y0, x0 + filled - 1, y1),
            "left": (x1 - filled + 1, y0, x1, y1),
            "up": (x0, y1 - filled + 1, x1, y1),
            "down": (x0, y0, x1, y0 + filled - 1),
        }[self.direction]
        draw.rectangle(box, fill=self.color)


class Gauge(Widget):
    """A dial: a half circle from min (left) to max (right) with a needle."""

    kind = "gauge"

    def parse(self, table, defaults):
        self.parse_scale(table)
        self.ticks = table.get("ticks", int, 5, low=0, high=32)
        self.x, self.y, self.w, self.h = self.box(table)
        if self.w < 5 or self.h < 3:
            raise table.error(f"{table.owner} needs w of 5 and h of 3 at least", "w")

    def _geometry(self):
        radius = min((self.w - 1) // 2, self.h - 1)
        centre = (self.x + (self.w - 1) / 2, self.y + self.h - 1)
        return radius, centre

    def state(self, context):
        fraction = _fraction(self.value.value(context.data), self.low, self.high)
        if fraction is None:
            return None
        radius, _ = self._geometry()
        # As fine as the needle's tip can move on the glass.
        steps = max(1, int(math.pi * radius))
        return round(fraction * steps) / steps

    def draw(self, image, context):
        draw = ImageDraw.Draw(image)
        radius, (cx, cy) = self._geometry()
        draw.arc((cx - radius, cy - radius, cx + radius, cy + radius), 180, 360, fill=self.color)
        for tick in range(self.ticks):
            angle = math.pi * (1 - tick / max(1, self.ticks - 1))
            outer = (cx + radius * math.cos(angle), cy - radius * math.sin(angle))
            inner = (cx + (radius - 2) * math.cos(angle), cy - (radius - 2) * math.sin(angle))
            draw.line((inner, outer), fill=self.color)
        fraction = self.state(context)
        if fraction is None:
            return
        angle = math.pi * (1 - fraction)
        tip = (cx + (radius - 3) * math.cos(angle), cy - (radius - 3) * math.sin(angle))
        draw.line(((cx, cy), tip), fill=self.color)


class Graph(Widget):
    """A value's history, one sample a column every `every` seconds, the newest on the right."""

    kind = "graph"

    def parse(self, table, defaults):
        self.value = self.value_expression(table)
        self.low = table.get("min", float, 0.0)
        self.high = table.get("max", float, None)
        self.style = table.get("style", str, "bars", choices=("bars", "line"))
        self.border = table.get("border", bool, False)
        self.x, self.y, self.w, self.h = self.box(table)
        inset = 1 if self.border else 0
        if self.w <= 2 * inset or self.h <= 2 * inset:
            raise table.error(f"{table.owner} is too small for its border", "w")
        self.history = collections.deque(maxlen=self.w - 2 * inset)
        self._version = 0

    def sample(self, context):
        self.history.append(_number(self.value.value(context.data)))
        self._version += 1

    def _heights(self):
        inset = 1 if self.border else 0
        inner = self.h - 2 * inset
        values = [v for v in self.history if v is not None]
        high = self.high if self.high is not None else max(values + [self.low + 1e-9])
        heights = []
        for value in self.history:
            fraction = _fraction(value, self.low, high) if high != self.low else None
            heights.append(None if fraction is None else round(fraction * (inner - 1)))
        return heights

    def state(self, context):
        return tuple(self._heights())

    def draw(self, image, context):
        draw = ImageDraw.Draw(image)
        inset = 1 if self.border else 0
        if self.border:
            draw.rectangle(
                (self.x, self.y, self.x + self.w - 1, self.y + self.h - 1), outline=self.color
            )
        right = self.x + self.w - 1 - inset
        bottom = self.y + self.h - 1 - inset
        heights = self._heights()
        previous = None
        for index, height in enumerate(heights):
            column = right - (len(heights) - 1 - index)
            if height is None:
                previous = None
                continue
            top = bottom - height
            if self.style == "bars":
                draw.line(((column, bottom), (column, top)), fill=self.color)
            else:
                if previous is None:
                    draw.point((column, top), fill=self.color)
                else:
                    draw.line(((column - 1, previous), (column, top)), fill=self.color)
                previous = top


class Picture(Widget):
    """A PNG, GIF (animated: its frames in turn) or any picture Pillow reads, made black and
    white at half brightness (transparent parts not drawn), at x, y; scaled to w and h when
    given."""

    kind = "image"

    def parse(self, table, defaults):
        path = os.path.expanduser(table.get("file", str, required=True))
        if not os.path.isabs(path):
            path = os.path.join(defaults.directory, path)
        if table.has("w") != table.has("h"):
            raise table.error(f"{table.owner} takes both w and h, or neither", "w")
        scaled = table.has("w")
        self.x, self.y, w, h = self.box(table, need_size=scaled, width=1, height=1)
        if not scaled:
            w = h = None  # as large as the picture
        try:
            with Image.open(path) as opened:
                frames = []
                for frame in ImageSequence.Iterator(opened):
                    frames.append(
                        (
                            self._mask(frame.copy(), w, h, table),
                            max(0.02, frame.info.get("duration", 100) / 1000),
                        )
                    )
        except (OSError, SyntaxError) as error:
            raise table.error(
                f"file of {table.owner}: cannot read {path}: {error}", "file"
            ) from None
        width, height = frames[0][0].size
        if self.x + width > WIDTH or self.y + height > HEIGHT:
            raise table.error(
                f"{path} ({width}x{height}) at {self.x}, {self.y} is off the glass", "file"
            )
        self.frames = frames
        self.period = sum(duration for _mask, duration in frames)

    @staticmethod
    def _mask(frame, w, h, table):
        """A mask of the picture's dark pixels."""
        rgba = frame.convert("RGBA")
        if w is not None:
            rgba = rgba.resize((w, h), Image.Resampling.NEAREST)
        grey = rgba.convert("L")
        alpha = rgba.getchannel("A")
        dark = grey.point(lambda v: 255 if v < 128 else 0)
        return ImageChops.multiply(dark, alpha.point(lambda v: 255 if v >= 128 else 0))

    def _frame(self, context):
        if len(self.frames) == 1:
            return 0, None
        moment = context.monotonic % self.period
        for index, (_mask, duration) in enumerate(self.frames):
            if moment < duration:
                return index, context.monotonic - moment + duration
            moment -= duration
        return len(self.frames) - 1, context.monotonic + self.frames[-1][1]

    def state(self, context):
        return self._frame(context)[0]

    def next_change(self, context):
        return self._frame(context)[1]

    def draw(self, image, context):
        image.paste(self.color, (self.x, self.y), self.frames[self._frame(context)[0]][0])


class Icon(Picture):
    kind = "icon"


class Line(Widget):
    kind = "line"

    def parse(self, table, defaults):
        self.points = []
        for xs, ys in (("x1", "y1"), ("x2", "y2")):
            x = table.get(xs, int, required=True)
            y = table.get(ys, int, required=True)
            if not (0 <= x < WIDTH and 0 <= y < HEIGHT):
                raise table.error(f"{xs}, {ys} = {x}, {y} of {table.owner} is off the glass", xs)
            self.points.append((x, y))
        self.width = table.get("width", int, 1, low=1, high=16)

    def draw(self, image, context):
        ImageDraw.Draw(image).line(self.points, fill=self.color, width=self.width)


class Rect(Widget):
    kind = "rect"

    def parse(self, table, defaults):
        self.x, self.y, self.w, self.h = self.box(table)
        self.fill = table.get("fill", bool, False)

    def draw(self, image, context):
        box = (self.x, self.y, self.x + self.w - 1, self.y + self.h - 1)
        draw = ImageDraw.Draw(image)
        if self.fill:
            draw.rectangle(box, fill=self.color)
        else:
            draw.rectangle(box, outline=self.color)


class Invert(Widget):
    """Turns dark into light and light into dark in its box, over what is drawn before it."""

    kind = "invert"

    def parse(self, table, defaults):
        self.x, self.y, self.w, self.h = self.box(table)

    def draw(self, image, context):
        box = (self.x, self.y, self.x + self.w, self.y + self.h)
        image.paste(ImageChops.invert(image.crop(box)), box[:2])


KINDS = {
    cls.kind: cls for cls in (Text, Clock, Bar, Gauge, Graph, Picture, Icon, Line, Rect, Invert)
}


def widget(table, defaults):
    """The widget of Table (its `type` says which)."""
    kind = table.get("type", str, required=True)
    if kind not in KINDS:
        raise table.error(f"unknown widget type {kind!r} (one of {', '.join(KINDS)})", "type")
    table.owner = f"a {kind} widget"
    try:
        return KINDS[kind](table, defaults)
    except ExpressionError as error:
        raise table.error(str(error)) from None
