#!/usr/bin/env python3
"""Generates the data files installed beside the program.

  ErrVal.wav                        the warning chime of a faulty entry
  utils/Температурный столб.stl     the column sliced for the temperature tower
  utils/Схема подключения MKS.jpg   the wiring picture, drawn with ImageMagick's draw commands

Run from any folder: python3 assets/make_assets.py. Needs Python 3 and ImageMagick's `convert`.
The output is deterministic, so regenerating leaves unchanged files byte for byte the same
(except the JPEG, whose bytes follow the ImageMagick version).
"""

import math
import pathlib
import struct
import subprocess
import wave

HERE = pathlib.Path(__file__).resolve().parent

# --- warning chime -------------------------------------------------------------------------------

SAMPLE_RATE_HZ = 44100
CHIME_LENGTH_S = 0.30
# Two bell-like notes a major third apart, the second starting as the first fades: B5 then G5.
NOTES = [  # (start s, frequency Hz, decay time constant s)
    (0.000, 987.77, 0.060),
    (0.110, 783.99, 0.070),
]
ATTACK_S = 0.004
PEAK = 0.55  # of full scale, leaves headroom for the overlap
FADE_OUT_S = 0.020


def chime_samples():
    count = int(SAMPLE_RATE_HZ * CHIME_LENGTH_S)
    samples = []
    for i in range(count):
        t = i / SAMPLE_RATE_HZ
        value = 0.0
        for start, freq, decay in NOTES:
            local = t - start
            if local < 0:
                continue
            envelope = min(1.0, local / ATTACK_S) * math.exp(-local / decay)
            # A little of the octave and the twelfth gives the tone its bell colour.
            value += envelope * (math.sin(2 * math.pi * freq * local)
                                 + 0.25 * math.sin(2 * math.pi * 2 * freq * local)
                                 + 0.08 * math.sin(2 * math.pi * 3 * freq * local))
        remaining = CHIME_LENGTH_S - t
        if remaining < FADE_OUT_S:
            value *= remaining / FADE_OUT_S
        samples.append(value)
    scale = PEAK * 32767 / max(abs(v) for v in samples)
    return [int(round(v * scale)) for v in samples]


def write_chime(path):
    with wave.open(str(path), "wb") as out:
        out.setnchannels(1)
        out.setsampwidth(2)
        out.setframerate(SAMPLE_RATE_HZ)
        out.writeframes(b"".join(struct.pack("<h", s) for s in chime_samples()))


# --- column model --------------------------------------------------------------------------------

COLUMN_SIDE_MM = 20.0
COLUMN_HEIGHT_MM = 120.0


def box_triangles(sx, sy, sz):
    """Twelve triangles of an axis-aligned box standing on z = 0, centred on x = y = 0, each with its
    outward normal and its corners counter-clockwise seen from outside."""
    hx, hy = sx / 2, sy / 2
    faces = [  # (normal, four corners counter-clockwise seen from outside)
        ((0, 0, -1), [(-hx, -hy, 0), (-hx, hy, 0), (hx, hy, 0), (hx, -hy, 0)]),
        ((0, 0, 1), [(-hx, -hy, sz), (hx, -hy, sz), (hx, hy, sz), (-hx, hy, sz)]),
        ((0, -1, 0), [(-hx, -hy, 0), (hx, -hy, 0), (hx, -hy, sz), (-hx, -hy, sz)]),
        ((0, 1, 0), [(hx, hy, 0), (-hx, hy, 0), (-hx, hy, sz), (hx, hy, sz)]),
        ((-1, 0, 0), [(-hx, hy, 0), (-hx, -hy, 0), (-hx, -hy, sz), (-hx, hy, sz)]),
        ((1, 0, 0), [(hx, -hy, 0), (hx, hy, 0), (hx, hy, sz), (hx, -hy, sz)]),
    ]
    for normal, (a, b, c, d) in faces:
        yield normal, (a, b, c)
        yield normal, (a, c, d)


def write_column(path):
    triangles = list(box_triangles(COLUMN_SIDE_MM, COLUMN_SIDE_MM, COLUMN_HEIGHT_MM))
    header = b"printcal temperature tower column 20 x 20 x 120 mm".ljust(80, b" ")
    data = bytearray(header)
    data += struct.pack("<I", len(triangles))
    for normal, corners in triangles:
        data += struct.pack("<3f", *normal)
        for corner in corners:
            data += struct.pack("<3f", *corner)
        data += struct.pack("<H", 0)
    path.write_bytes(bytes(data))


# --- wiring picture ------------------------------------------------------------------------------

PICTURE_SIZE = (1200, 800)
FONT = "Liberation-Sans"
FONT_BOLD = "Liberation-Sans-Bold"

BOARD = (420, 170, 780, 650)  # left, top, right, bottom
BOARD_FILL = "#1d6b40"
CONNECTOR_FILL = "#f2f2f2"
INK = "#222222"
WIRE_COLOURS = {"red": "#d62828", "black": "#222222", "green": "#2a9d46", "blue": "#1f5fd1",
                "white": "#9a9a9a", "yellow": "#e0b000"}


class Drawing:
    """ImageMagick draw commands (MVG)."""

    def __init__(self):
        self.commands = []

    def add(self, command):
        self.commands.append(command)

    def rect(self, box, fill, stroke=INK, width=2, radius=0):
        left, top, right, bottom = box
        self.add(f"push graphic-context fill '{fill}' stroke '{stroke}' stroke-width {width}")
        if radius:
            self.add(f"roundrectangle {left},{top} {right},{bottom} {radius},{radius}")
        else:
            self.add(f"rectangle {left},{top} {right},{bottom}")
        self.add("pop graphic-context")

    def line(self, points, colour, width=3):
        path = " ".join(f"{x},{y}" for x, y in points)
        self.add(f"push graphic-context fill none stroke '{colour}' stroke-width {width} "
                 f"stroke-linecap round stroke-linejoin round")
        self.add(f"polyline {path}")
        self.add("pop graphic-context")

    def circle(self, centre, radius, fill, stroke=INK, width=2):
        x, y = centre
        self.add(f"push graphic-context fill '{fill}' stroke '{stroke}' stroke-width {width}")
        self.add(f"circle {x},{y} {x + radius},{y}")
        self.add("pop graphic-context")

    def text(self, position, words, size=20, colour=INK, anchor="start", bold=False):
        x, y = position
        font = FONT_BOLD if bold else FONT
        self.add(f"push graphic-context font '{font}' font-size {size} fill '{colour}' stroke none "
                 f"text-anchor {anchor}")
        self.add(f"text {x},{y} '{words}'")
        self.add("pop graphic-context")

    def wires(self, points, colours, spacing=5, width=3, vertical=False):
        """Parallel wires along a path, offset across it."""
        count = len(colours)
        for i, colour in enumerate(colours):
            offset = (i - (count - 1) / 2) * spacing
            shifted = [(x + offset, y) if vertical else (x, y + offset) for x, y in points]
            self.line(shifted, WIRE_COLOURS[colour], width)

    def connector(self, box, label, size=16):
        self.rect(box, CONNECTOR_FILL, width=2)
        left, top, right, bottom = box
        self.text(((left + right) // 2, (top + bottom) // 2 + size // 3), label, size, anchor="middle", bold=True)


def draw_wiring():
    d = Drawing()
    left, top, right, bottom = BOARD
    d.text((PICTURE_SIZE[0] // 2, 42), "Схема подключения принтера к плате MKS", 30, anchor="middle", bold=True)

    # The board, its stepper drivers and its name.
    d.rect(BOARD, BOARD_FILL, stroke="#0d3b22", width=4, radius=14)
    for i in range(4):
        d.rect((500, 222 + i * 90, 560, 272 + i * 90), "#5b3f8c", stroke="#2e1f48")
        d.text((530, 253 + i * 90), "драйвер", 11, colour="white", anchor="middle")
    d.text((645, 392), "Плата", 26, colour="white", anchor="middle", bold=True)
    d.text((645, 424), "управления", 26, colour="white", anchor="middle", bold=True)
    d.text((645, 468), "MKS", 36, colour="#ffd166", anchor="middle", bold=True)

    # Left: the four motors with their four-wire cables.
    motors = [("X", "Мотор X"), ("Y", "Мотор Y"), ("Z", "Мотор Z"), ("E0", "Мотор E (экструдер)")]
    for i, (port, name) in enumerate(motors):
        y = 247 + i * 90
        d.wires([(100, y), (left + 10, y)], ["black", "green", "red", "blue"], spacing=5, width=2)
        d.rect((40, y - 30, 100, y + 30), "#b8bec6", width=2, radius=4)
        d.circle((70, y), 18, "#8a9099")
        d.circle((70, y), 5, "#dddddd")
        d.text((112, y - 14), name, 20)
        d.connector((left - 10, y - 20, left + 50, y + 20), port)

    # Top: the three minimum endstops.
    endstops = [("X-", "Концевик X (min)", 520, 300), ("Y-", "Концевик Y (min)", 600, 600),
                ("Z-", "Концевик Z (min)", 680, 900)]
    for port, name, x, device_x in endstops:
        d.wires([(device_x, 128), (device_x, 148), (x, 148), (x, top + 10)], ["black", "white"],
                spacing=6, width=2, vertical=True)
        d.rect((device_x - 95, 72, device_x + 95, 128), "#fff3c4", radius=8)
        d.text((device_x, 107), name, 19, anchor="middle")
        d.connector((x - 28, top - 10, x + 28, top + 28), port)

    # Right: hot end, bed and fan.
    outputs = [
        ("HE0", "Нагреватель хотэнда", 222, ["red", "red"], "heater"),
        ("TH0", "Термистор хотэнда", 302, ["white", "white"], "thermistor"),
        ("HB", "Нагреватель стола", 382, ["red", "black"], "bed"),
        ("TB", "Термистор стола", 462, ["white", "white"], "thermistor"),
        ("FAN", "Вентилятор обдува", 542, ["red", "black"], "fan"),
    ]
    for port, name, y, colours, kind in outputs:
        d.wires([(right - 10, y), (1100, y)], colours, spacing=7, width=4 if kind in ("heater", "bed") else 2)
        d.text((1088, y - 14), name, 20, anchor="end")
        if kind == "heater":
            d.rect((1100, y - 16, 1160, y + 16), "#e85d04", width=2, radius=6)
            d.line([(1108, y), (1116, y - 9), (1124, y + 9), (1132, y - 9), (1140, y + 9), (1152, y)], "#ffffff", 2)
        elif kind == "bed":
            d.rect((1100, y - 12, 1185, y + 12), "#f48c06", width=2, radius=3)
            for x in range(1110, 1180, 14):
                d.line([(x, y - 7), (x, y + 7)], "#ffffff", 2)
        elif kind == "thermistor":
            d.circle((1115, y), 9, "#3a3a3a")
        else:
            d.circle((1130, y), 24, "#cfd8dc")
            for dx, dy in ((0, -13), (11, 7), (-11, 7)):
                d.circle((1130 + dx, y + dy), 8, "#607d8b", width=1)
            d.circle((1130, y), 5, "#263238")
        d.connector((right - 50, y - 20, right + 10, y + 20), port, size=15)

    # Bottom: power input and USB.
    power_x = 500
    usb_x = 700
    d.wires([(power_x, 700), (power_x, bottom - 10)], ["red", "black"], spacing=12, width=5, vertical=True)
    d.connector((power_x - 60, bottom - 28, power_x + 60, bottom + 10), "POWER", size=15)
    d.rect((power_x - 170, 700, power_x + 90, 770), "#dfe6ee", radius=8)
    d.text((power_x - 40, 732), "Блок питания", 20, anchor="middle", bold=True)
    d.text((power_x - 40, 758), "12 / 24 В", 20, anchor="middle")
    # The red wire runs left of the black one.
    d.text((power_x - 28, 690), "+", 22, colour=WIRE_COLOURS["red"], bold=True)
    d.text((power_x + 14, 690), "−", 22, colour=INK, bold=True)

    d.line([(usb_x, 700), (usb_x, bottom - 10)], "#455a64", 7)
    d.connector((usb_x - 36, bottom - 28, usb_x + 36, bottom + 10), "USB", size=15)
    d.rect((usb_x - 70, 700, usb_x + 170, 770), "#dfe6ee", radius=8)
    d.text((usb_x + 50, 732), "Компьютер", 20, anchor="middle", bold=True)
    d.text((usb_x + 50, 758), "кабель USB", 20, anchor="middle")

    # Legend and the safety note.
    d.rect((30, 640, 300, 780), "#ffffff", stroke="#999999", width=1, radius=6)
    d.text((45, 664), "Цвета проводов", 18, bold=True)
    legend = [("red", "питание, +"), ("black", "общий, −"), ("white", "термистор"),
              ("green", "обмотки мотора")]
    for i, (colour, meaning) in enumerate(legend):
        y = 690 + i * 24
        d.line([(45, y - 6), (95, y - 6)], WIRE_COLOURS[colour], 5)
        d.text((108, y), meaning, 17)
    d.text((1170, 624), "Подключайте и отключайте разъёмы", 18, anchor="end")
    d.text((1170, 648), "только при выключенном питании.", 18, anchor="end")
    d.text((1170, 672), "Соблюдайте полярность питания.", 18, anchor="end", bold=True)
    return d


def write_wiring_picture(path):
    width, height = PICTURE_SIZE
    # The commands go as one argument: ImageMagick's usual security policy refuses "@file".
    commands = "\n".join(draw_wiring().commands)
    subprocess.run(["convert", "-size", f"{width}x{height}", "xc:white", "-draw", commands,
                    "-strip", "-quality", "92", "-sampling-factor", "4:4:4", str(path)], check=True)


def main():
    utils = HERE / "utils"
    utils.mkdir(exist_ok=True)
    write_chime(HERE / "ErrVal.wav")
    write_column(utils / "Температурный столб.stl")
    write_wiring_picture(utils / "Схема подключения MKS.jpg")


if __name__ == "__main__":
    main()
