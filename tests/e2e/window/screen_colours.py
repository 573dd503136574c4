"""Colours as the window shows them: the pixels of a screenshot the driver
sends, and how legible one colour is on another."""

import re

import gi

gi.require_version("GdkPixbuf", "2.0")
from gi.repository import GdkPixbuf  # noqa: E402


def picture_region(png, left, top, width, height):
    """The rows of (red, green, blue) of a region of a PNG picture."""
    loader = GdkPixbuf.PixbufLoader.new_with_type("png")
    loader.write(png)
    loader.close()
    picture = loader.get_pixbuf()
    region = picture.new_subpixbuf(left, top, width, height).copy()
    data, stride, step = region.get_pixels(), region.get_rowstride(), region.get_n_channels()
    return [[tuple(data[y * stride + x * step:y * stride + x * step + 3]) for x in range(width)]
            for y in range(height)]


def css_colour(text):
    """(red, green, blue, alpha) of a computed "rgb(...)" or "rgba(...)"."""
    found = re.fullmatch(r"rgba?\(([^)]*)\)", text.strip())
    assert found, "not a computed colour: %r" % text
    parts = [float(part) for part in found.group(1).split(",")]
    return tuple(parts[:3]) + (parts[3] if len(parts) > 3 else 1.0,)


def painted(layers):
    """The opaque colour of computed colours painted one over the other, the
    first at the bottom."""
    red, green, blue, _ = css_colour(layers[0])
    for layer in layers[1:]:
        r, g, b, alpha = css_colour(layer)
        red, green, blue = (r * alpha + red * (1 - alpha), g * alpha + green * (1 - alpha),
                            b * alpha + blue * (1 - alpha))
    return (red, green, blue)


def luminance(colour):
    def linear(channel):
        value = channel / 255
        return value / 12.92 if value <= 0.04045 else ((value + 0.055) / 1.055) ** 2.4
    red, green, blue = (linear(channel) for channel in colour[:3])
    return 0.2126 * red + 0.7152 * green + 0.0722 * blue


def contrast(one, other):
    """The contrast ratio of two opaque colours, 1 to 21: 4.5 reads as text,
    3 for the outline of a control."""
    lighter, darker = sorted((luminance(one), luminance(other)), reverse=True)
    return (lighter + 0.05) / (darker + 0.05)


def close_to(colour, expected, tolerance=4):
    return all(abs(a - b) <= tolerance for a, b in zip(colour, expected))


def hex_colour(colour):
    return "#%02x%02x%02x" % tuple(round(channel) for channel in colour[:3])
