"""Reducing an RGB picture as Qt's QImage::scaled(..., Qt::SmoothTransformation) reduces it, which
is what `velquon show` uses, so that Panel.show() gives the same glass for the same file.

Qt reduces in one of two ways:

- by more than half in either direction: area averaging with 14-bit fixed-point weights (the
  imlib2 algorithm of Qt's qimagescale.cpp): each destination pixel sums the source pixels under
  it, the first and last weighted by how much of them it covers. area_average() does the same
  arithmetic, integer for integer, and gives the same bytes.
- by half or less: bilinear interpolation of the four source pixels around each destination
  pixel's centre, with 8-bit fractions (Qt's raster engine). bilinear() follows it; it agrees
  with Qt to within one level of a channel, not always exactly, since Qt's vectorised code rounds
  in its own way.
"""

from PIL import Image, ImageMath

_ONE = 1 << 14  # the weights of one destination pixel add up to this


def _math(function, **images):
    """Function of the images' pixels in ImageMath's integer arithmetic (an "I" image)."""
    if hasattr(ImageMath, "lambda_eval"):  # Pillow 10.3 and later
        return ImageMath.lambda_eval(
            lambda operands: function(**{name: operands[name] for name in images}), **images
        )
    call = "function(" + ", ".join(f"{name}={name}" for name in images) + ")"
    return ImageMath.eval(call, function=function, **images)


def uses_area_average(source_size, size):
    """Whether Qt reduces by area averaging (by more than half in a direction)."""
    (source_width, source_height), (width, height) = source_size, size
    return source_width > 2 * width or source_height > 2 * height


def _taps(source, destination):
    """For each destination pixel along one axis: the source pixels it sums and their weights,
    as qimageCalcXPoints() and qimageCalcApoints() (reducing) and the summing loops work them
    out."""
    step = (source << 16) // destination
    full = ((destination << 14) + source - 1) // source  # the weight of a source pixel wholly under it
    taps = []
    position = 0
    for _ in range(destination):
        index = position >> 16
        first = ((0x10000 - (position & 0xFFFF)) * full) >> 16
        pixel = [(index, first)]
        left = _ONE - first
        while left > full:
            index += 1
            pixel.append((index, full))
            left -= full
        pixel.append((index + 1, left))
        taps.append([(min(i, source - 1), weight) for i, weight in pixel])
        position += step
    return taps


def _gathered(image, taps, k, horizontal):
    """An image of the destination's extent along the axis: line n is the k-th source line of
    destination pixel n (weight 0 where it has fewer)."""
    width, height = image.size
    size = (len(taps), height) if horizontal else (width, len(taps))
    gathered = Image.new(image.mode, size)
    for n, pixel in enumerate(taps):
        index = pixel[min(k, len(pixel) - 1)][0]
        if horizontal:
            gathered.paste(image.crop((index, 0, index + 1, height)), (n, 0))
        else:
            gathered.paste(image.crop((0, index, width, index + 1)), (0, n))
    return gathered


def _weights(taps, k, size, horizontal):
    """An "I" image of Size holding, along the axis, the k-th weight of each destination pixel."""
    line = [pixel[k][1] if k < len(pixel) else 0 for pixel in taps]
    weights = Image.new("I", (len(line), 1) if horizontal else (1, len(line)))
    weights.putdata(line)
    return weights.resize(size, Image.NEAREST)


def area_average(image, size):
    """Image (RGB) reduced to Size, both directions smaller, as Qt's smooth scaling reduces by
    more than half."""
    width, height = size
    columns = _taps(image.width, width)
    rows = _taps(image.height, height)
    # Across: each channel's sum of its source pixels times their weights, then >> 4.
    across = [None, None, None]
    for k in range(max(len(pixel) for pixel in columns)):
        gathered = _gathered(image, columns, k, horizontal=True)
        weights = _weights(columns, k, gathered.size, horizontal=True)
        for c, channel in enumerate(gathered.split()):
            term = _math(lambda v, w: v * w, v=channel.convert("I"), w=weights)
            across[c] = term if across[c] is None else _math(lambda a, t: a + t, a=across[c], t=term)
    across = [_math(lambda a: a >> 4, a=a) for a in across]
    # Down: the same over rows. Qt's 32-bit sum wraps; (sum >> 24) & 0xFF is computed here from
    # the high and low bytes of each term, which do not overflow, to the same value.
    result = []
    for channel in across:
        high = low = None
        for k in range(max(len(pixel) for pixel in rows)):
            gathered = _gathered(channel, rows, k, horizontal=False)
            weights = _weights(rows, k, gathered.size, horizontal=False)
            h = _math(lambda v, w: (v >> 8) * w, v=gathered, w=weights)
            lo = _math(lambda v, w: (v & 0xFF) * w, v=gathered, w=weights)
            high = h if high is None else _math(lambda a, t: a + t, a=high, t=h)
            low = lo if low is None else _math(lambda a, t: a + t, a=low, t=lo)
        value = _math(lambda h, lo: ((h + (lo >> 8)) >> 16) & 0xFF, h=high, lo=low)
        result.append(value.convert("L"))
    return Image.merge("RGB", result)


def bilinear(image, size):
    """Image (RGB) scaled to Size by bilinear interpolation as Qt's raster engine samples it: each
    destination pixel's centre mapped to the source in 16.16 fixed point, 8-bit fractions."""
    width, height = size
    source_width, source_height = image.size
    pixels = image.load()
    x_scale, y_scale = source_width / width, source_height / height

    def sample(centre, scale, limit):
        fixed = int(centre * scale * 65536 + 0.5) - 32768
        first = fixed >> 16
        fraction = (fixed & 0xFFFF) >> 8
        return min(max(first, 0), limit - 1), min(max(first + 1, 0), limit - 1), fraction

    columns = [sample(x + 0.5, x_scale, source_width) for x in range(width)]
    out = Image.new("RGB", size)
    target = out.load()
    for y in range(height):
        top, bottom, dy = sample(y + 0.5, y_scale, source_height)
        for x, (left, right, dx) in enumerate(columns):
            weights = (
                (256 - dx) * (256 - dy),
                dx * (256 - dy),
                (256 - dx) * dy,
                dx * dy,
            )
            corners = (pixels[left, top], pixels[right, top], pixels[left, bottom],
                       pixels[right, bottom])
            target[x, y] = tuple(
                (sum(w * corner[c] for w, corner in zip(weights, corners)) + 0x7FFF) >> 16
                for c in range(3)
            )
    return out


def reduce(image, size):
    """Image (RGB) reduced to Size as Qt's smooth scaling reduces it."""
    if uses_area_average(image.size, size):
        if size[0] < image.width and size[1] < image.height:
            return area_average(image, size)
        # Reduced in one direction only (a picture one pixel high): no longer Qt's arithmetic.
        return image.resize(size, Image.BOX)
    return bilinear(image, size)
