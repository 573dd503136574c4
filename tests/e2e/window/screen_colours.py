"""Colours as the window shows them: the pixels of a screenshot the driver
sends, how legible one colour is on another, and the frames the screen
shows of a window from its map on."""

import re
import subprocess
import threading
import time

import gi

gi.require_version("Gdk", "3.0")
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


# What a window's frame shows: "black" (nothing painted), "frame" (the flat
# fill of the page frame, #262626) or "screen" (anything else).
FRAME_FILL = (0x26, 0x26, 0x26)
SAMPLE_COLUMNS, SAMPLE_ROWS = 48, 30


def frame_kind(picture):
    data, stride, step = picture.get_pixels(), picture.get_rowstride(), picture.get_n_channels()
    width, height = picture.get_width(), picture.get_height()
    black = fill = 0
    for row in range(SAMPLE_ROWS):
        y = (2 * row + 1) * height // (2 * SAMPLE_ROWS)
        for column in range(SAMPLE_COLUMNS):
            x = (2 * column + 1) * width // (2 * SAMPLE_COLUMNS)
            pixel = tuple(data[y * stride + x * step:y * stride + x * step + 3])
            black += max(pixel) <= 2
            fill += close_to(pixel, FRAME_FILL, 2)
    total = SAMPLE_COLUMNS * SAMPLE_ROWS
    return "black" if black >= 0.95 * total else "frame" if fill >= 0.95 * total else "screen"


class FirstFrames(threading.Thread):
    """Watches the screen of the display for the first window titled
    `title` to map, then reads what it shows every `interval` seconds until
    it shows a screen (or `timeout` seconds pass): `kinds` holds the kind of
    every frame read. Only this thread talks to the display through GDK."""

    def __init__(self, title, timeout, interval=0.1):
        super().__init__(daemon=True)
        self.title, self.timeout, self.interval = title, timeout, interval
        self.kinds = []
        self.failure = None

    def run(self):
        try:
            self.watch()
        except Exception as error:  # noqa: BLE001 - reported by `result`
            self.failure = error

    def watch(self):
        from gi.repository import Gdk
        until = time.monotonic() + self.timeout
        window = None
        while window is None and time.monotonic() < until:
            found = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "^%s$" % self.title],
                                   stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
            window = next(iter(found.stdout.split()), None)
            if window is None:
                time.sleep(0.05)
        if window is None:
            return
        shown = subprocess.run(["xdotool", "getwindowgeometry", "--shell", window], stdout=subprocess.PIPE,
                               text=True, check=True).stdout
        place = dict(line.split("=", 1) for line in shown.split())
        root = Gdk.get_default_root_window()
        while time.monotonic() < until and "screen" not in self.kinds:
            picture = Gdk.pixbuf_get_from_window(root, int(place["X"]), int(place["Y"]), int(place["WIDTH"]),
                                                 int(place["HEIGHT"]))
            self.kinds.append(frame_kind(picture))
            time.sleep(self.interval)

    def result(self):
        """The kinds of the frames read, once the watch has ended."""
        self.join()
        if self.failure is not None:
            raise self.failure
        return self.kinds
