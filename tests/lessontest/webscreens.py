"""The lesson's web page at any scale and pixel ratio, as pupils' screens show it: the window found
on the screen by its pixels, the design's places scaled to the screenshot. Shared by the web page's
tests on pupils' screens and by touch.
"""
from . import webpage as page

check, line_place, yellow = page.check, page.line_place, page.yellow

# Loading and compiling the 13 MB program is what a machine loaded by other builds slows most: at a
# load average of 74 on 8 cores Firefox took more than 20 s to show the window.
LOADING = 120

DESIGN = (852, 541)
BORDER, TITLE = 4, 22      # the frame Qt draws around the window, in CSS pixels
SMALLEST = 0.6             # the lesson shrinks to fit down to 60 %
FOOTER = (0x45, 0x45, 0x45)  # the page's footer, below the lesson's area
NOTE = (0xdb, 0xee, 0xff)    # the page's note, over the lesson's top edge
START_ICON = (2 + 18, 498 + 20)  # the Start button's glyph: dark when enabled
STOP_ICON = (182, 498 + 20)      # the Stop button's glyph: dark when enabled


class ScaledLesson(page.Lesson):
    """The lesson at any scale and pixel ratio: places of the design are scaled to the screenshot."""

    def __init__(self, driver, ratio=1.0):
        super().__init__(driver)
        self.ratio = ratio
        self.scale = None
        self.footer_top = None

    def find_window(self):
        """The frame: what is lighter than the page's background, searched down a column right of
        the middle (clear of the page's note) and along a row through its title bar."""
        shot = self.take()
        width, height = shot.size
        background = sum(shot.getpixel((2, 2)))
        # The footer: its colour up from the bottom at the page's left edge.
        footer_top = height
        while footer_top > 0 and shot.getpixel((2, footer_top - 1)) == FOOTER:
            footer_top -= 1

        def window_at(x, y):
            return sum(shot.getpixel((x, y))) > background + 3 * 24

        x = width // 2 + int(220 * self.ratio)
        column = [y for y in range(footer_top) if window_at(x, y)]
        if not column:
            return False
        top = column[0]
        row_y = top + int((BORDER + TITLE / 2) * self.ratio)
        row = [x for x in range(width) if window_at(x, row_y)]
        if not row:
            return False
        left, right = min(row), max(row)
        bottom = row_y
        while bottom + 1 < height and window_at(left + 1, bottom + 1):
            bottom += 1
        self.frame = (left, top, right, bottom)
        self.footer_top = footer_top
        self.scale = ((right - left + 1) / self.ratio - 2 * BORDER) / DESIGN[0]
        self.origin = (round(left + BORDER * self.ratio),
                       round(bottom + 1 - (BORDER + DESIGN[1] * self.scale) * self.ratio))
        return True

    def point(self, place):
        return (round(self.origin[0] + place[0] * self.scale * self.ratio),
                round(self.origin[1] + place[1] * self.scale * self.ratio))

    def at(self, place):
        return self.shot.getpixel(self.point(place))

    def dark_near(self, place):
        """Whether the glyph at a design place is dark: some pixel within 6 design pixels of it
        (the button row's layout rounds its places at each scale)."""
        x, y = self.point(place)
        reach = max(3, round(6 * self.scale * self.ratio))
        around = [self.shot.getpixel((x + dx, y + dy))
                  for dx in range(-reach, reach + 1) for dy in range(-reach, reach + 1)]
        # A dark glyph on the light face of a button: the page's background or footer, which a
        # cut-off button row would show, is dark but nowhere light.
        return any(page.dark(colour) for colour in around) and any(sum(colour) > 3 * 200 for colour in around)

    def whole_and_centred(self, what):
        """The window with its frame inside the lesson's area, its height that of the width's scale
        (so nothing of it is cut off: the button row is there), and its client area centred both
        ways, as on the desktop, unless that would put the frame out of sight."""
        left, top, right, bottom = self.frame
        width = self.shot.size[0]
        height = (DESIGN[1] * self.scale + 2 * BORDER + TITLE) * self.ratio
        check(abs((bottom - top + 1) - height) <= 3,
              f"{what}: the window is {bottom - top + 1} pixels high, not {height:.0f}: cut off? {self.frame}")
        check(left >= 0 and right < width and top >= 0 and bottom < self.footer_top,
              f"{what}: the window {self.frame} is not all in the lesson's area (footer at {self.footer_top})")
        border, title = BORDER * self.ratio, (BORDER + TITLE) * self.ratio
        above, below = top + title, self.footer_top - 1 - (bottom - border)
        check(abs(left - (width - 1 - right)) <= 3, f"{what}: not centred across: {self.frame} in {width}")
        check(abs(above - below) <= 3 or top <= 1 or bottom >= self.footer_top - 2,
              f"{what}: not centred down: {self.frame} above {self.footer_top}")

    def fitted(self, largest=1.0):
        """The scale the window should have: as large as fits the lesson's area, at most largest
        (the zoom chosen), at least 60 %."""
        room = (self.shot.size[0] / self.ratio, self.footer_top / self.ratio)
        fit = min((room[0] - 2 * BORDER) / DESIGN[0], (room[1] - 2 * BORDER - TITLE) / DESIGN[1])
        return max(SMALLEST, min(largest, fit))

    def marked_lines(self):
        return [k for k in range(1, 16) if yellow(self.at(line_place(k)))]

    def note(self):
        """The page's note, if shown: its text (read by a screen reader too) and whether its colour
        is on the screen at the top middle of the lesson's area."""
        text = self.driver.execute_script(
            "const note = document.getElementById('note'); return note.hidden ? '' : note.textContent")
        width = self.shot.size[0]
        shown = any(self.shot.getpixel((width // 2 + dx, y)) == NOTE
                    for dx in (-40, 0, 40) for y in range(0, int(40 * self.ratio)))
        return text if shown else ""
