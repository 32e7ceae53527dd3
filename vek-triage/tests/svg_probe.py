#!/usr/bin/python3
"""Checks an SVG map and reads pixels of its rendering, for vek-triage's tests.

    svg_probe.py SVG PNG X,Y...

Parses SVG as XML (a file that is not well-formed fails with status 1) and prints
"cells N", the number of rect elements that carry a title; then decodes PNG (8-bit RGB or RGBA,
as rsvg-convert writes it) and prints "X,Y R G B" for each pixel asked for; for each BOX,
"X,Y,W,H,R,G,B", prints "X,Y,W,H,R,G,B N": the number of pixels of the box within 40 of that
colour in each channel (a glyph's ink in a cell). Standard library only.
"""
import struct
import sys
import xml.etree.ElementTree as ElementTree
import zlib

SVG = "{http://www.w3.org/2000/svg}"


def count_cells(path):
    root = ElementTree.parse(path).getroot()
    if root.tag != SVG + "svg":
        sys.exit(f"{path}: the root element is {root.tag}, not svg")
    return sum(1 for rect in root.iter(SVG + "rect") if rect.find(SVG + "title") is not None)


def paeth(a, b, c):
    p = a + b - c
    pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
    if pa <= pb and pa <= pc:
        return a
    return b if pb <= pc else c


def decode_png(path):
    with open(path, "rb") as file:
        data = file.read()
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        sys.exit(f"{path}: not a PNG file")
    position, idat, header = 8, b"", None
    while position < len(data):
        length, kind = struct.unpack(">I4s", data[position:position + 8])
        body = data[position + 8:position + 8 + length]
        if kind == b"IHDR":
            header = struct.unpack(">IIBBBBB", body)
        elif kind == b"IDAT":
            idat += body
        position += 12 + length
    width, height, depth, colour, _, _, interlace = header
    if depth != 8 or colour not in (2, 6) or interlace != 0:
        sys.exit(f"{path}: depth {depth}, colour type {colour}, interlace {interlace} not read")
    channels = 3 if colour == 2 else 4
    stride = width * channels
    raw = zlib.decompress(idat)
    rows, previous = [], bytearray(stride)
    for y in range(height):
        kind = raw[y * (stride + 1)]
        line = bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for x in range(stride):
            left = line[x - channels] if x >= channels else 0
            up = previous[x]
            up_left = previous[x - channels] if x >= channels else 0
            predictor = (0, left, up, (left + up) // 2, paeth(left, up, up_left))[kind]
            line[x] = (line[x] + predictor) & 0xFF
        rows.append(line)
        previous = line
    return rows, channels


def main():
    svg, png, points = sys.argv[1], sys.argv[2], sys.argv[3:]
    print(f"cells {count_cells(svg)}")
    rows, channels = decode_png(png)
    for point in points:
        numbers = [int(n) for n in point.split(",")]
        if len(numbers) == 2:
            x, y = numbers
            pixel = rows[y][x * channels:x * channels + 3]
            print(f"{x},{y} {pixel[0]} {pixel[1]} {pixel[2]}")
            continue
        x, y, w, h, *colour = numbers
        near = 0
        for row in rows[y:y + h]:
            for column in range(x, x + w):
                pixel = row[column * channels:column * channels + 3]
                near += all(abs(pixel[i] - colour[i]) <= 40 for i in range(3))
        print(f"{point} {near}")


if __name__ == "__main__":
    main()
