#!/usr/bin/env python3
"""Draws the skin's images (simple shapes, no outside artwork) as PNG files.

Usage: scripts/make-skin-images.py   (writes below skin/ and assets/default/)
"""
import math
import os
import struct
import zlib

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


class Canvas:
    def __init__(self, w, h):
        self.w, self.h = w, h
        self.px = [[(0, 0, 0, 0)] * w for _ in range(h)]

    def put(self, x, y, c, cover=1.0):
        if 0 <= x < self.w and 0 <= y < self.h and cover > 0:
            r, g, b, a = c
            a = a * min(1.0, cover)
            br, bg, bb, ba = self.px[y][x]
            ba /= 255.0
            na = a / 255.0 + ba * (1 - a / 255.0)
            if na <= 0:
                return
            mix = lambda s, d: (s * a / 255.0 + d * ba * (1 - a / 255.0)) / na
            self.px[y][x] = (int(mix(r, br)), int(mix(g, bg)), int(mix(b, bb)), int(na * 255))

    def shape(self, x0, y0, x1, y1, inside):
        """Fills where inside(px, py) is true, 4x4 supersampled for smooth edges."""
        for y in range(max(0, int(y0)), min(self.h, int(math.ceil(y1)))):
            for x in range(max(0, int(x0)), min(self.w, int(math.ceil(x1)))):
                hits = sum(inside(x + (i + 0.5) / 4, y + (j + 0.5) / 4) for i in range(4) for j in range(4))
                if hits:
                    yield x, y, hits / 16.0

    def round_rect(self, x0, y0, x1, y1, r, c):
        def inside(px, py):
            if not (x0 <= px < x1 and y0 <= py < y1):
                return False
            cx = min(max(px, x0 + r), x1 - r)
            cy = min(max(py, y0 + r), y1 - r)
            return (px - cx) ** 2 + (py - cy) ** 2 <= r * r
        for x, y, cover in list(self.shape(x0, y0, x1, y1, inside)):
            self.put(x, y, c, cover)

    def circle(self, cx, cy, r, c, ring=None):
        def inside(px, py):
            d = math.hypot(px - cx, py - cy)
            return d <= r and (ring is None or d >= r - ring)
        for x, y, cover in list(self.shape(cx - r - 1, cy - r - 1, cx + r + 1, cy + r + 1, inside)):
            self.put(x, y, c, cover)

    def line(self, x0, y0, x1, y1, width, c):
        def inside(px, py):
            dx, dy = x1 - x0, y1 - y0
            t = max(0, min(1, ((px - x0) * dx + (py - y0) * dy) / float(dx * dx + dy * dy or 1)))
            return math.hypot(px - (x0 + t * dx), py - (y0 + t * dy)) <= width / 2.0
        pad = width
        for x, y, cover in list(self.shape(min(x0, x1) - pad, min(y0, y1) - pad,
                                           max(x0, x1) + pad, max(y0, y1) + pad, inside)):
            self.put(x, y, c, cover)

    def save(self, rel):
        path = os.path.join(ROOT, rel)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        raw = b"".join(b"\0" + bytes(v for p in row for v in p) for row in self.px)
        def chunk(tag, data):
            return struct.pack(">I", len(data)) + tag + data + struct.pack(">I", zlib.crc32(tag + data) & 0xFFFFFFFF)
        png = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", self.w, self.h, 8, 6, 0, 0, 0))
        png += chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b"")
        with open(path, "wb") as f:
            f.write(png)


BLUE = (37, 120, 235, 255)
BLUE_HOT = (64, 140, 245, 255)
BLUE_DOWN = (24, 96, 200, 255)
GREY = (190, 196, 204, 255)
WHITE = (255, 255, 255, 255)
DARK = (90, 98, 110, 255)


def state_strip(w, h, count, draw):
    c = Canvas(w * count, h)
    for i in range(count):
        draw(c, i * w, i)
    return c


def title_buttons():
    tints = [(0, 0, 0, 0), (255, 255, 255, 60), (255, 255, 255, 100), (0, 0, 0, 0)]
    fore = [WHITE, WHITE, WHITE, (255, 255, 255, 110)]

    def close(c, x, i):
        c.round_rect(x + 2, 2, x + 28, 28, 4, tints[i])
        c.line(x + 10, 10, x + 20, 20, 2, fore[i]); c.line(x + 20, 10, x + 10, 20, 2, fore[i])

    def minimise(c, x, i):
        c.round_rect(x + 2, 2, x + 28, 28, 4, tints[i])
        c.line(x + 9, 15, x + 21, 15, 2, fore[i])

    def menu(c, x, i):
        c.round_rect(x + 2, 2, x + 28, 28, 4, tints[i])
        for y in (10, 15, 20):
            c.line(x + 9, y, x + 21, y, 2, fore[i])

    def toolbox(c, x, i):
        c.round_rect(x + 2, 2, x + 28, 28, 4, tints[i])
        for dx, dy in ((9, 9), (16, 9), (9, 16), (16, 16)):
            c.round_rect(x + dx, dy, x + dx + 5, dy + 5, 1, fore[i])

    def service(c, x, i):
        c.round_rect(x + 2, 2, x + 28, 28, 4, tints[i])
        c.circle(x + 15, 14, 7, fore[i], ring=2)
        c.line(x + 15, 21, x + 19, 23, 2, fore[i])

    state_strip(30, 30, 4, close).save("skin/button/btn_close.png")
    state_strip(30, 30, 4, minimise).save("skin/button/btn_min.png")
    state_strip(30, 30, 4, menu).save("skin/button/btn_menu.png")
    state_strip(30, 30, 4, toolbox).save("skin/button/btn_toolbox.png")
    state_strip(30, 30, 4, service).save("skin/button/btn_kefu.png")


def wide_buttons():
    fills = [BLUE, BLUE_HOT, BLUE_DOWN, GREY]
    state_strip(160, 40, 4, lambda c, x, i: c.round_rect(x, 0, x + 160, 40, 6, fills[i])).save(
        "skin/button/btn_primary.png")
    outline = [(255, 255, 255, 255), (240, 246, 255, 255), (225, 236, 252, 255), (245, 245, 245, 255)]

    def secondary(c, x, i):
        c.round_rect(x, 0, x + 160, 40, 6, fills[i] if i != 3 else GREY)
        c.round_rect(x + 1, 1, x + 159, 39, 5, outline[i])
    state_strip(160, 40, 4, secondary).save("skin/button/btn_secondary.png")

    def back(c, x, i):
        col = [DARK, BLUE, BLUE_DOWN, GREY][i]
        c.line(x + 14, 6, x + 8, 12, 2, col); c.line(x + 8, 12, x + 14, 18, 2, col)
    state_strip(24, 24, 4, back).save("skin/button/btn_back.png")

    def small(c, x, i):
        c.round_rect(x, 0, x + 24, 24, 4, [(0, 0, 0, 0), (37, 120, 235, 40), (37, 120, 235, 80), (0, 0, 0, 0)][i])
    state_strip(24, 24, 4, small).save("skin/button/btn_small.png")


def function_tiles():
    def tile(kind):
        def draw(c, x, i):
            c.round_rect(x, 0, x + 180, 200, 10, [(255, 255, 255, 255), (244, 248, 255, 255),
                                                   (232, 240, 254, 255), (245, 245, 245, 255)][i])
            c.round_rect(x + 1, 1, x + 179, 199, 9, (0, 0, 0, 0))
            c.circle(x + 90, 80, 40, BLUE)
            if kind == "audio":
                for k, hgt in enumerate((10, 22, 30, 18, 26, 12)):
                    c.line(x + 68 + k * 9, 80 - hgt / 2, x + 68 + k * 9, 80 + hgt / 2, 4, WHITE)
            elif kind == "video":
                c.round_rect(x + 66, 66, x + 104, 94, 4, WHITE)
                c.line(x + 104, 80, x + 116, 70, 4, WHITE); c.line(x + 104, 80, x + 116, 90, 4, WHITE)
            else:
                c.round_rect(x + 82, 58, x + 98, 88, 8, WHITE)
                c.circle(x + 90, 84, 14, WHITE, ring=3)
                c.line(x + 90, 98, x + 90, 104, 3, WHITE)
        return draw
    for kind in ("audio", "video", "record"):
        state_strip(180, 200, 4, tile(kind)).save("skin/images/func_%s.png" % kind)


def icons():
    logo = Canvas(28, 28)
    logo.round_rect(0, 0, 28, 28, 7, WHITE)
    for k, hgt in enumerate((6, 14, 20, 12, 8)):
        logo.line(7 + k * 3.5, 14 - hgt / 2, 7 + k * 3.5, 14 + hgt / 2, 2, BLUE)
    logo.save("skin/logo/logo.png")
    icon = Canvas(64, 64)
    icon.round_rect(0, 0, 64, 64, 14, BLUE)
    for k, hgt in enumerate((14, 30, 44, 26, 18)):
        icon.line(16 + k * 8, 32 - hgt / 2, 16 + k * 8, 32 + hgt / 2, 4, WHITE)
    icon.save("skin/logo/icon203.png")

    msg = Canvas(120, 40)
    msg.circle(20, 20, 17, BLUE); msg.line(20, 17, 20, 29, 3, WHITE); msg.circle(20, 11, 2.2, WHITE)
    msg.circle(60, 20, 17, (240, 160, 30, 255)); msg.line(60, 10, 60, 23, 3, WHITE); msg.circle(60, 29, 2.2, WHITE)
    msg.circle(100, 20, 17, (220, 60, 60, 255)); msg.line(93, 13, 107, 27, 3, WHITE); msg.line(107, 13, 93, 27, 3, WHITE)
    msg.save("skin/images/MsgBoxIcon.png")

    kinds = Canvas(64, 16)
    kinds.circle(8, 8, 7, GREY)                    # phone / other
    kinds.circle(24, 8, 7, (40, 180, 80, 255))     # WeChat
    kinds.circle(40, 8, 7, (30, 150, 230, 255))    # QQ
    kinds.circle(56, 8, 7, (240, 140, 40, 255))    # store account
    kinds.save("skin/images/frame_btn_login.png")
    arrow = Canvas(8, 8)
    arrow.line(1, 2, 4, 5, 1.5, WHITE); arrow.line(4, 5, 7, 2, 1.5, WHITE)
    arrow.save("skin/images/arrow.png")
    for name, col in (("add_file", BLUE), ("file_ok", (40, 170, 90, 255)), ("file_err", (220, 60, 60, 255))):
        c = Canvas(48, 48)
        c.round_rect(10, 4, 38, 44, 4, col)
        c.line(16, 16, 32, 16, 2, WHITE); c.line(16, 24, 32, 24, 2, WHITE); c.line(16, 32, 26, 32, 2, WHITE)
        c.save("skin/images/%s.png" % name)


def defaults():
    scroll = Canvas(36, 20)
    for i, col in enumerate(((200, 205, 212, 255), (170, 176, 186, 255), (140, 148, 160, 255))):
        scroll.round_rect(i * 12 + 2, 0, i * 12 + 10, 20, 4, col)
    scroll.save("assets/default/button/scroll.png")

    scan = Canvas(160 * 20, 60)
    for f in range(20):
        for k in range(16):
            phase = (f / 20.0 + k / 16.0) * 2 * math.pi
            hgt = 10 + 18 * (0.5 + 0.5 * math.sin(phase))
            x = f * 160 + 20 + k * 8
            scan.line(x, 30 - hgt, x, 30 + hgt, 4, BLUE)
    scan.save("assets/default/gif/audio_scan.png")

    rec = Canvas(80 * 4, 80)
    for f in range(4):
        cx = f * 80 + 40
        rec.circle(cx, 40, 14, (220, 60, 60, 255))
        for ring in range(f):
            rec.circle(cx, 40, 20 + ring * 8, (220, 60, 60, 120), ring=2)
    rec.save("assets/default/gif/recording.png")

    for name, col in (("default_user", GREY), ("weixin_user", (40, 180, 80, 255))):
        c = Canvas(24, 24)
        c.circle(12, 12, 12, col)
        c.circle(12, 9, 4.5, WHITE)
        c.round_rect(5, 15, 19, 24, 6, WHITE)
        c.save("assets/default/icon/%s.png" % name)


if __name__ == "__main__":
    title_buttons()
    wide_buttons()
    function_tiles()
    icons()
    defaults()
