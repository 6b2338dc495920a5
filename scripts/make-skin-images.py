#!/usr/bin/env python3
"""Draws every image of the skin (flat shapes, no outside artwork) as PNG files, each at 1x and
at 2x ("name@2x.png", used by the UI layer from 150 % on). Coordinates are written in 1x
pixels; shapes are filled through signed distances, so edges are smooth at both sizes.

Usage: scripts/make-skin-images.py   (writes below skin/, assets/default/ and backend/toolbox/)
"""
import math
import os
import struct
import zlib

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
SCALES = (1, 2)

# One palette for the whole program.
BLUE = (37, 120, 235, 255)
BLUE_HOT = (64, 140, 245, 255)
BLUE_DOWN = (24, 96, 200, 255)
BLUE_PALE = (232, 240, 254, 255)
BLUE_MIST = (244, 248, 255, 255)
GREY = (190, 196, 204, 255)
GREY_LIGHT = (214, 221, 230, 255)
WHITE = (255, 255, 255, 255)
DARK = (90, 98, 110, 255)
GREEN = (40, 170, 90, 255)
RED = (220, 60, 60, 255)
ORANGE = (240, 160, 30, 255)
CLEAR = (0, 0, 0, 0)


def with_alpha(c, a):
    return (c[0], c[1], c[2], a)


class Canvas:
    """A transparent RGBA picture of w x h logical pixels drawn at scale s."""

    def __init__(self, w, h, s):
        self.s = s
        self.w, self.h = int(round(w * s)), int(round(h * s))
        self.px = [[CLEAR] * self.w for _ in range(self.h)]

    def blend(self, x, y, c, cover):
        r, g, b, a = c
        a = a / 255.0 * cover
        if a <= 0:
            return
        br, bg, bb, ba = self.px[y][x]
        ba /= 255.0
        na = a + ba * (1 - a)
        mix = lambda s_, d: (s_ * a + d * ba * (1 - a)) / na
        self.px[y][x] = (int(mix(r, br) + 0.5), int(mix(g, bg) + 0.5), int(mix(b, bb) + 0.5), int(na * 255 + 0.5))

    def fill(self, box, dist, c):
        """Fills where dist(px, py) (device pixels, signed, negative inside) is below 0.5."""
        x0, y0, x1, y1 = (v * self.s for v in box)
        for y in range(max(0, int(y0) - 1), min(self.h, int(math.ceil(y1)) + 1)):
            py = y + 0.5
            row_cover = None
            for x in range(max(0, int(x0) - 1), min(self.w, int(math.ceil(x1)) + 1)):
                cover = 0.5 - dist(x + 0.5, py)
                if cover > 0:
                    self.blend(x, y, c, min(1.0, cover))

    # ---- Shapes, in logical pixels ----------------------------------------------------------

    def round_rect(self, x0, y0, x1, y1, r, c, ring=None):
        s = self.s
        cx, cy = (x0 + x1) / 2.0 * s, (y0 + y1) / 2.0 * s
        hw, hh, rr = (x1 - x0) / 2.0 * s, (y1 - y0) / 2.0 * s, r * s

        def dist(px, py):
            qx, qy = abs(px - cx) - (hw - rr), abs(py - cy) - (hh - rr)
            d = math.hypot(max(qx, 0), max(qy, 0)) + min(max(qx, qy), 0) - rr
            return d if ring is None else abs(d + ring * s / 2.0) - ring * s / 2.0
        self.fill((x0, y0, x1, y1), dist, c)

    def circle(self, cx, cy, r, c, ring=None, clip=None):
        s = self.s
        X, Y, R = cx * s, cy * s, r * s

        def dist(px, py):
            d = math.hypot(px - X, py - Y) - R
            if ring is not None:
                d = abs(d + ring * s / 2.0) - ring * s / 2.0
            if clip:
                d = max(d, clip(px / s, py / s) * s)
            return d
        self.fill((cx - r - 1, cy - r - 1, cx + r + 1, cy + r + 1), dist, c)

    def line(self, x0, y0, x1, y1, width, c):
        s = self.s
        ax, ay, bx, by, hw = x0 * s, y0 * s, x1 * s, y1 * s, width * s / 2.0

        def dist(px, py):
            dx, dy = bx - ax, by - ay
            t = max(0.0, min(1.0, ((px - ax) * dx + (py - ay) * dy) / float(dx * dx + dy * dy or 1)))
            return math.hypot(px - (ax + t * dx), py - (ay + t * dy)) - hw
        pad = width
        self.fill((min(x0, x1) - pad, min(y0, y1) - pad, max(x0, x1) + pad, max(y0, y1) + pad), dist, c)

    def polyline(self, points, width, c):
        for a, b in zip(points, points[1:]):
            self.line(a[0], a[1], b[0], b[1], width, c)

    def polygon(self, points, c):
        """A convex polygon, points in clockwise order (y down)."""
        s = self.s
        pts = [(x * s, y * s) for x, y in points]
        edges = []
        for (ax, ay), (bx, by) in zip(pts, pts[1:] + pts[:1]):
            length = math.hypot(bx - ax, by - ay) or 1
            edges.append((ax, ay, (by - ay) / length, -(bx - ax) / length))

        def dist(px, py):
            return max((px - ax) * nx + (py - ay) * ny for ax, ay, nx, ny in edges)
        xs, ys = [p[0] for p in points], [p[1] for p in points]
        self.fill((min(xs), min(ys), max(xs), max(ys)), dist, c)

    def save(self, rel):
        if self.s != 1:
            base, ext = os.path.splitext(rel)
            rel = "%s@%dx%s" % (base, self.s, ext)
        path = os.path.join(ROOT, rel)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        raw = b"".join(b"\0" + bytes(v for p in row for v in p) for row in self.px)

        def chunk(tag, data):
            return struct.pack(">I", len(data)) + tag + data + struct.pack(">I", zlib.crc32(tag + data) & 0xFFFFFFFF)
        png = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", self.w, self.h, 8, 6, 0, 0, 0))
        png += chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b"")
        with open(path, "wb") as f:
            f.write(png)


def each_scale(draw):
    """Runs draw(s) for every scale (a drawing saves its own files)."""
    for s in SCALES:
        draw(s)


def state_strip(w, h, draw, s, count=4):
    """Normal, hot, pushed and disabled states side by side."""
    c = Canvas(w * count, h, s)
    for i in range(count):
        draw(c, i * w, i)
    return c


# ---- Glyphs shared by several images ----------------------------------------------------------

def waveform(c, cx, cy, heights, step, width, colour):
    x = cx - step * (len(heights) - 1) / 2.0
    for hgt in heights:
        c.line(x, cy - hgt / 2.0, x, cy + hgt / 2.0, width, colour)
        x += step


def camera(c, cx, cy, k, colour):
    c.round_rect(cx - 18 * k, cy - 12 * k, cx + 8 * k, cy + 12 * k, 4 * k, colour)
    c.polygon([(cx + 10 * k, cy - 3 * k), (cx + 20 * k, cy - 10 * k), (cx + 20 * k, cy + 10 * k),
               (cx + 10 * k, cy + 3 * k)], colour)


def microphone(c, cx, cy, k, colour):
    c.round_rect(cx - 7 * k, cy - 20 * k, cx + 7 * k, cy + 6 * k, 7 * k, colour)
    c.circle(cx, cy - 2 * k, 13 * k, colour, ring=3 * k, clip=lambda x, y: (cy - 2 * k) - y)
    c.line(cx, cy + 11 * k, cx, cy + 18 * k, 3 * k, colour)
    c.line(cx - 7 * k, cy + 18 * k, cx + 7 * k, cy + 18 * k, 3 * k, colour)


def document(c, x0, y0, w, h, colour, fold=8):
    c.round_rect(x0, y0, x0 + w, y0 + h, 3, colour)
    c.polygon([(x0 + w - fold, y0), (x0 + w, y0 + fold), (x0 + w - fold, y0 + fold)], with_alpha(WHITE, 150))


# ---- Title bar ------------------------------------------------------------------------------

def title_buttons(s):
    tints = [CLEAR, with_alpha(WHITE, 40), with_alpha(WHITE, 70), CLEAR]
    fore = [WHITE, WHITE, WHITE, with_alpha(WHITE, 110)]

    def button(glyph):
        def draw(c, x, i):
            c.round_rect(x + 2, 2, x + 28, 28, 5, tints[i])
            glyph(c, x, fore[i])
        return draw

    def close(c, x, f):
        c.line(x + 10, 10, x + 20, 20, 1.8, f)
        c.line(x + 20, 10, x + 10, 20, 1.8, f)

    def minimise(c, x, f):
        c.line(x + 9, 15, x + 21, 15, 1.8, f)

    def menu(c, x, f):
        for y in (10, 15, 20):
            c.line(x + 9, y, x + 21, y, 1.8, f)

    def toolbox(c, x, f):
        for dx, dy in ((8.5, 8.5), (16, 8.5), (8.5, 16), (16, 16)):
            c.round_rect(x + dx, dy, x + dx + 5.5, dy + 5.5, 1.5, f)

    def service(c, x, f):
        # A headset: the band, two ear pads and the microphone arm.
        c.circle(x + 15, 15, 7, f, ring=1.8, clip=lambda px, py: py - 15)
        c.round_rect(x + 7, 14, x + 11, 21, 1.5, f)
        c.round_rect(x + 19, 14, x + 23, 21, 1.5, f)
        c.polyline([(x + 21, 21), (x + 21, 23), (x + 16, 23)], 1.5, f)

    for name, glyph in (("btn_close", close), ("btn_min", minimise), ("btn_menu", menu),
                        ("btn_toolbox", toolbox), ("btn_kefu", service)):
        state_strip(30, 30, button(glyph), s).save("skin/button/%s.png" % name)

    # The sign-in button: white outline that fills on hover.
    def login(c, x, i):
        c.round_rect(x + 1, 1, x + 63, 27, 13, [with_alpha(WHITE, 0), with_alpha(WHITE, 40),
                                                 with_alpha(WHITE, 70), CLEAR][i])
        c.round_rect(x + 1, 1, x + 63, 27, 13, fore[i], ring=1.2)
    state_strip(64, 28, login, s).save("skin/button/btn_login.png")


# ---- Buttons of the pages ---------------------------------------------------------------------

def page_buttons(s):
    fills = [BLUE, BLUE_HOT, BLUE_DOWN, GREY]
    state_strip(160, 40, lambda c, x, i: c.round_rect(x, 0, x + 160, 40, 6, fills[i]), s).save(
        "skin/button/btn_primary.png")

    def secondary(c, x, i):
        c.round_rect(x, 0, x + 160, 40, 6, [WHITE, BLUE_MIST, BLUE_PALE, (245, 245, 245, 255)][i])
        c.round_rect(x, 0, x + 160, 40, 6, [BLUE, BLUE_HOT, BLUE_DOWN, GREY][i], ring=1.2)
    state_strip(160, 40, secondary, s).save("skin/button/btn_secondary.png")

    def back(c, x, i):
        col = [DARK, BLUE, BLUE_DOWN, GREY][i]
        c.round_rect(x, 0, x + 24, 24, 5, [CLEAR, with_alpha(BLUE, 25), with_alpha(BLUE, 50), CLEAR][i])
        c.polyline([(x + 14, 6.5), (x + 8.5, 12), (x + 14, 17.5)], 2, col)
    state_strip(24, 24, back, s).save("skin/button/btn_back.png")

    def small(c, x, i):
        c.round_rect(x, 0, x + 24, 24, 4, [CLEAR, with_alpha(BLUE, 40), with_alpha(BLUE, 80), CLEAR][i])
    state_strip(24, 24, small, s).save("skin/button/btn_small.png")

    # Text buttons with a leading icon (play, pause, export, copy, clear): 20x20 glyphs.
    def glyph_strip(name, glyph):
        def draw(c, x, i):
            glyph(c, x, [BLUE, BLUE_HOT, BLUE_DOWN, GREY][i])
        state_strip(20, 20, draw, s).save("skin/button/%s.png" % name)

    glyph_strip("ico_play", lambda c, x, f: (c.circle(x + 10, 10, 8.5, f, ring=1.5),
                                             c.polygon([(x + 8, 6.5), (x + 14, 10), (x + 8, 13.5)], f)))
    glyph_strip("ico_pause", lambda c, x, f: (c.circle(x + 10, 10, 8.5, f, ring=1.5),
                                              c.line(x + 8, 7, x + 8, 13, 2, f), c.line(x + 12, 7, x + 12, 13, 2, f)))
    glyph_strip("ico_srt", lambda c, x, f: (c.round_rect(x + 2, 4, x + 18, 16, 2.5, f, ring=1.5),
                                            c.line(x + 5.5, 11.5, x + 9.5, 11.5, 1.5, f),
                                            c.line(x + 11.5, 11.5, x + 14.5, 11.5, 1.5, f),
                                            c.line(x + 5.5, 8.5, x + 14.5, 8.5, 1.5, f)))
    glyph_strip("ico_copy", lambda c, x, f: (c.round_rect(x + 3, 6, x + 13, 17, 2, f, ring=1.5),
                                             c.round_rect(x + 7, 3, x + 17, 14, 2, f, ring=1.5)))
    glyph_strip("ico_open", lambda c, x, f: (c.round_rect(x + 3.5, 2.5, x + 14.5, 17.5, 2, f, ring=1.5),
                                             c.line(x + 9, 10, x + 17, 10, 1.5, f),
                                             c.polyline([(x + 14, 7), (x + 17, 10), (x + 14, 13)], 1.5, f)))
    glyph_strip("ico_clear", lambda c, x, f: (c.line(x + 4, 5.5, x + 16, 5.5, 1.5, f),
                                              c.line(x + 8, 3.5, x + 12, 3.5, 1.5, f),
                                              c.round_rect(x + 5.5, 6, x + 14.5, 17, 2, f, ring=1.5)))

    # Hold-to-record: a round red microphone button.
    def record(c, x, i):
        fill = [RED, (235, 85, 85, 255), (190, 45, 45, 255), GREY][i]
        c.circle(x + 32, 32, 30, fill)
        microphone(c, x + 32, 33, 0.8, WHITE)
    state_strip(64, 64, record, s).save("skin/button/btn_record.png")


def function_tiles(s):
    backgrounds = [WHITE, BLUE_MIST, BLUE_PALE, (245, 245, 245, 255)]
    borders = [GREY_LIGHT, BLUE_HOT, BLUE, GREY_LIGHT]

    def tile(glyph):
        def draw(c, x, i):
            c.round_rect(x + 0.5, 0.5, x + 179.5, 199.5, 10, backgrounds[i])
            c.round_rect(x + 0.5, 0.5, x + 179.5, 199.5, 10, borders[i], ring=1)
            c.circle(x + 90, 80, 40, BLUE if i != 3 else GREY)
            glyph(c, x + 90, 80)
        return draw

    glyphs = {
        "audio": lambda c, cx, cy: waveform(c, cx, cy, (10, 22, 32, 18, 28, 12), 9, 4, WHITE),
        "video": lambda c, cx, cy: camera(c, cx, cy, 1.0, WHITE),
        "record": lambda c, cx, cy: microphone(c, cx, cy + 2, 1.0, WHITE),
    }
    for kind, glyph in glyphs.items():
        state_strip(180, 200, tile(glyph), s).save("skin/images/func_%s.png" % kind)


# ---- Icons ----------------------------------------------------------------------------------

def icons(s):
    logo = Canvas(28, 28, s)
    logo.round_rect(0, 0, 28, 28, 7, WHITE)
    waveform(logo, 14, 14, (6, 14, 20, 12, 8), 3.5, 2, BLUE)
    logo.save("skin/logo/logo.png")

    icon = Canvas(64, 64, s)
    icon.round_rect(0, 0, 64, 64, 14, BLUE)
    waveform(icon, 32, 32, (14, 30, 44, 26, 18), 8, 4, WHITE)
    icon.save("skin/logo/icon203.png")

    msg = Canvas(120, 40, s)
    msg.circle(20, 20, 17, BLUE)
    msg.line(20, 17, 20, 29, 3, WHITE)
    msg.circle(20, 11, 2.2, WHITE)
    msg.circle(60, 20, 17, ORANGE)
    msg.line(60, 10, 60, 23, 3, WHITE)
    msg.circle(60, 29, 2.2, WHITE)
    msg.circle(100, 20, 17, RED)
    msg.line(93, 13, 107, 27, 3, WHITE)
    msg.line(107, 13, 93, 27, 3, WHITE)
    msg.save("skin/images/MsgBoxIcon.png")

    kinds = Canvas(64, 16, s)
    for k, col in enumerate((GREY, (40, 180, 80, 255), (30, 150, 230, 255), (240, 140, 40, 255))):
        kinds.circle(8 + 16 * k, 8, 7, col)   # phone, WeChat, QQ, store account
    kinds.save("skin/images/frame_btn_login.png")

    arrow = Canvas(8, 8, s)
    arrow.polyline([(1.5, 2.5), (4, 5), (6.5, 2.5)], 1.5, WHITE)
    arrow.save("skin/images/arrow.png")

    # The empty states of the audio and video pages.
    for name, glyph in (("add_audio", lambda c: waveform(c, 24, 28, (6, 12, 16, 10, 7), 4, 2, WHITE)),
                        ("add_video", lambda c: camera(c, 25, 28, 0.45, WHITE))):
        c = Canvas(48, 48, s)
        document(c, 9, 3, 30, 40, BLUE)
        glyph(c)
        c.circle(38, 38, 8.5, WHITE)
        c.circle(38, 38, 7, GREEN)
        c.line(38, 34.5, 38, 41.5, 1.6, WHITE)
        c.line(34.5, 38, 41.5, 38, 1.6, WHITE)
        c.save("skin/images/%s.png" % name)

    for name, col in (("file_ok", GREEN), ("file_err", RED)):
        c = Canvas(48, 48, s)
        document(c, 9, 3, 30, 40, col)
        for y, w in ((17, 16), (24, 16), (31, 10)):
            c.line(16, y, 16 + w, y, 2, WHITE)
        c.save("skin/images/%s.png" % name)

    # Main menu: 16x16 line icons.
    def menu_icon(name, glyph):
        c = Canvas(16, 16, s)
        glyph(c)
        c.save("skin/images/menu_%s.png" % name)

    def gear(c):
        for k in range(8):
            a = k * math.pi / 4
            c.line(8 + 4.5 * math.cos(a), 8 + 4.5 * math.sin(a), 8 + 6.8 * math.cos(a), 8 + 6.8 * math.sin(a), 2.2, DARK)
        c.circle(8, 8, 5, DARK, ring=1.6)
        c.circle(8, 8, 1.6, DARK)

    def update(c):
        # A circular arrow, open at the top right.
        c.circle(8, 8.5, 5.5, DARK, ring=1.5, clip=lambda x, y: min(x - 8, 8.5 - y))
        c.polygon([(8, 0.5), (11.5, 3), (8, 5.5)], DARK)

    def feedback(c):
        c.round_rect(1.5, 2, 14.5, 12, 3, DARK, ring=1.5)
        c.polygon([(4, 11.5), (8, 11.5), (4, 15)], DARK)
        c.line(5, 7, 11, 7, 1.5, DARK)

    def about(c):
        c.circle(8, 8, 6.8, DARK, ring=1.5)
        c.line(8, 7, 8, 11.5, 1.6, DARK)
        c.circle(8, 4.8, 1.1, DARK)

    for name, glyph in (("setting", gear), ("update", update), ("feedback", feedback), ("about", about)):
        menu_icon(name, glyph)


# ---- Plain files beside the program ("../default/...") -----------------------------------------

def defaults(s):
    scroll = Canvas(36, 20, s)
    for i, col in enumerate(((200, 205, 212, 255), (170, 176, 186, 255), (140, 148, 160, 255))):
        scroll.round_rect(i * 12 + 3, 1, i * 12 + 9, 19, 3, col)
    scroll.save("assets/default/button/scroll.png")

    # Scanning: a waveform whose bars rise and fall in a travelling wave (20 frames of 160x60).
    scan = Canvas(160 * 20, 60, s)
    for f in range(20):
        for k in range(17):
            phase = (f / 20.0 - k / 17.0) * 2 * math.pi
            hgt = 8 + 34 * (0.5 + 0.5 * math.sin(phase)) * (0.55 + 0.45 * math.sin(math.pi * (k + 0.5) / 17))
            x = f * 160 + 16 + k * 8
            shade = with_alpha(BLUE, int(140 + 115 * (0.5 + 0.5 * math.sin(phase))))
            scan.line(x, 30 - hgt / 2, x, 30 + hgt / 2, 4, shade)
    scan.save("assets/default/gif/audio_scan.png")

    # Recording: a red microphone with rings that grow (4 frames of 80x80).
    rec = Canvas(80 * 4, 80, s)
    for f in range(4):
        cx = f * 80 + 40
        for ring in range(f + 1):
            rec.circle(cx, 40, 21.5 + ring * 5, with_alpha(RED, 150 - ring * 35), ring=2)
        rec.circle(cx, 40, 18, RED)
        microphone(rec, cx, 41, 0.5, WHITE)
    rec.save("assets/default/gif/recording.png")

    for name, col in (("default_user", GREY), ("weixin_user", (40, 180, 80, 255))):
        c = Canvas(24, 24, s)
        c.circle(12, 12, 12, col)
        c.circle(12, 9, 4.5, WHITE)
        c.circle(12, 23, 8, WHITE, clip=lambda x, y: math.hypot(x - 12, y - 12) - 12)
        c.save("assets/default/icon/%s.png" % name)

    # The result list's status column.
    ok = Canvas(48, 48, s)
    ok.circle(24, 24, 16, GREEN)
    ok.polyline([(16.5, 24.5), (22, 30), (31.5, 19)], 3.5, WHITE)
    ok.save("assets/default/images/success.png")
    err = Canvas(48, 48, s)
    err.circle(24, 24, 16, RED)
    err.line(18.5, 18.5, 29.5, 29.5, 3.5, WHITE)
    err.line(29.5, 18.5, 18.5, 29.5, 3.5, WHITE)
    err.save("assets/default/images/error.png")

    # The count of chosen files: 0 is an empty dashed sheet, 1 to 4 stacked sheets.
    for kind, colour, glyph in (("audio", BLUE, lambda c, x, y: waveform(c, x, y, (5, 10, 14, 9, 6), 3.5, 1.8, WHITE)),
                                ("video", BLUE, lambda c, x, y: camera(c, x + 1, y, 0.38, WHITE))):
        for n in range(5):
            c = Canvas(48, 48, s)
            if n == 0:
                for y in range(4, 44, 5):
                    c.line(10, y, 10, y + 2.5, 1.5, GREY)
                    c.line(38, y, 38, y + 2.5, 1.5, GREY)
                for x in range(10, 38, 5):
                    c.line(x, 4, x + 2.5, 4, 1.5, GREY)
                    c.line(x, 44, x + 2.5, 44, 1.5, GREY)
            else:
                for k in range(n - 1, -1, -1):
                    off = k * 3
                    tone = colour if k == 0 else with_alpha(colour, 110 - 20 * k)
                    document(c, 11 + off, 6 - off + 3 * (n - 1) / 2.0, 24, 32, tone, fold=7)
                glyph(c, 23, 22 + 3 * (n - 1) / 2.0)
            c.save("assets/default/images/%sfileicon%d.png" % (kind, n))


def check_boxes(s):
    # A check box: empty, and ticked (two 16x16 frames).
    box = Canvas(32, 16, s)
    box.round_rect(1, 1, 15, 15, 3, GREY, ring=1.2)
    box.round_rect(17, 1, 31, 15, 3, BLUE)
    box.polyline([(20.5, 8.5), (23, 11), (27.5, 5.5)], 1.8, WHITE)
    box.save("skin/images/checkbox.png")


def web_pages(s):
    # The web-browser window's error page: a broken globe.
    err = Canvas(96, 96, s)
    err.circle(48, 48, 34, GREY_LIGHT, ring=4)
    err.line(14, 48, 82, 48, 3, GREY_LIGHT)
    err.line(48, 14, 48, 82, 3, GREY_LIGHT)
    err.circle(70, 70, 16, RED)
    err.line(64, 64, 76, 76, 3.5, WHITE)
    err.line(76, 64, 64, 76, 3.5, WHITE)
    err.save("assets/default/icon/network_err.png")

    # The sign-in window: shadow frame, close box, edit and button backgrounds, method icons.
    bg = Canvas(60, 60, s)
    for k in range(14):
        bg.round_rect(k, k, 60 - k, 60 - k, 14, with_alpha((0, 0, 0, 255), 2 + k), ring=1.2)
    bg.round_rect(14, 14, 46, 46, 4, WHITE)
    bg.save("skin/login/login-bg.png")
    close = Canvas(90, 30, s)
    for i, col in enumerate((DARK, RED, (170, 40, 40, 255))):
        close.line(i * 30 + 10, 10, i * 30 + 20, 20, 1.8, col)
        close.line(i * 30 + 20, 10, i * 30 + 10, 20, 1.8, col)
    close.save("skin/login/login_close.png")
    edit = Canvas(40, 40, s)
    edit.round_rect(1, 1, 39, 39, 6, WHITE)
    edit.round_rect(1, 1, 39, 39, 6, GREY_LIGHT, ring=1.2)
    edit.save("skin/login/login_edit_bg.png")
    verify = Canvas(300, 40, s)
    for i, col in enumerate((BLUE_PALE, BLUE_MIST, GREY_LIGHT)):
        verify.round_rect(i * 100 + 1, 1, i * 100 + 99, 39, 6, col)
    verify.save("skin/login/login_verify.png")
    button = Canvas(480, 40, s)
    for i, col in enumerate((BLUE, BLUE_HOT, BLUE_DOWN)):
        button.round_rect(i * 160, 0, i * 160 + 160, 40, 6, col)
    button.save("skin/login/login_button.png")
    refresh = Canvas(48, 48, s)
    refresh.circle(24, 24, 14, BLUE, ring=3.5)
    refresh.polygon([(34, 8), (40, 20), (27, 19)], BLUE)
    refresh.save("skin/login/qcode_refresh.png")
    for name, col, glyph in (
            ("wechat", (40, 180, 80, 255), lambda c: (c.circle(16, 17, 7, WHITE), c.circle(23, 21, 5.5, WHITE))),
            ("qq", (30, 140, 230, 255), lambda c: (c.circle(20, 17, 7, WHITE), c.round_rect(14, 20, 26, 30, 5, WHITE))),
            ("phone", ORANGE, lambda c: (c.round_rect(14, 9, 26, 31, 3, WHITE), c.round_rect(16, 12, 24, 26, 1, ORANGE)))):
        c = Canvas(40, 40, s)
        c.circle(20, 20, 18, col)
        glyph(c)
        c.save("skin/login/%s.png" % name)


def toolbox_list(s):
    # The stand-in toolbox host's list (backend/toolbox/, packed into "toolbox.zip"): a tool
    # icon per item and the item button's states.
    def tile(colour, glyph):
        c = Canvas(44, 44, s)
        c.round_rect(0, 0, 44, 44, 10, colour)
        glyph(c)
        return c

    def recorder(c):
        c.round_rect(9, 12, 35, 32, 3, WHITE, ring=2.2)
        c.circle(22, 22, 5, RED)

    def pdf(c):
        document(c, 12, 8, 20, 28, WHITE, fold=6)
        c.line(16, 20, 28, 20, 2, RED)
        c.line(16, 25, 28, 25, 2, RED)
        c.line(16, 30, 24, 30, 2, RED)

    def ocr(c):
        for (x0, y0, x1, y1) in ((9, 9, 16, 9), (9, 9, 9, 16), (35, 9, 28, 9), (35, 9, 35, 16),
                                 (9, 35, 16, 35), (9, 35, 9, 28), (35, 35, 28, 35), (35, 35, 35, 28)):
            c.line(x0, y0, x1, y1, 2.4, WHITE)
        c.line(15, 22, 29, 22, 2.4, WHITE)

    tile(RED, recorder).save("backend/toolbox/images/tool_recorder.png")
    tile(ORANGE, pdf).save("backend/toolbox/images/tool_pdf.png")
    tile(GREEN, ocr).save("backend/toolbox/images/tool_ocr.png")

    def item_button(c, x, i):
        fills = (BLUE_PALE, BLUE_MIST, BLUE_PALE, GREY_LIGHT)
        c.round_rect(x, 0, x + 64, 28, 14, fills[i])
        c.round_rect(x, 0, x + 64, 28, 14, GREY if i == 3 else BLUE, ring=1.2)

    state_strip(64, 28, item_button, s).save("backend/toolbox/images/btn_item.png")


def user_centre(s):
    # The user-centre window's close box on the blue title row (normal, hot, pushed; 29x29).
    close = Canvas(29 * 3, 29, s)
    for i, tint in enumerate((CLEAR, with_alpha(WHITE, 40), with_alpha(WHITE, 70))):
        x = i * 29
        close.round_rect(x + 2, 2, x + 27, 27, 5, tint)
        close.line(x + 10, 10, x + 19, 19, 1.8, WHITE)
        close.line(x + 19, 10, x + 10, 19, 1.8, WHITE)
    close.save("assets/default/button/dlg_close.png")

    # Its "copy account" button: a pale fill with a blue outline (normal, hot, pushed; 120x36).
    button = Canvas(120 * 3, 36, s)
    for i, fill in enumerate((BLUE_MIST, BLUE_PALE, (210, 226, 252, 255))):
        x = i * 120
        button.round_rect(x + 1, 1, x + 119, 35, 8, fill)
        button.round_rect(x + 1, 1, x + 119, 35, 8, BLUE, ring=1.2)
    button.save("assets/default/button/button_bg3.png")


if __name__ == "__main__":
    for step in (title_buttons, page_buttons, function_tiles, icons, defaults, web_pages, check_boxes,
                 toolbox_list, user_centre):
        each_scale(step)
