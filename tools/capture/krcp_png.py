#!/usr/bin/env python3
"""tools/capture/krcp_png.py CAPTURE.krcp [OUT.png]: a frame capture (F12,
--out, kr.robot.capture) as a PNG picture, OUT defaulting to the capture's
name with ".png". Also imported by the tests that look at captures."""
import struct
import sys
import zlib


def read_capture(path):
    """(width, height, RGBA rows from the top) of a capture file; ValueError
    when the file is no version 1 capture of exactly its size."""
    with open(path, "rb") as f:
        data = f.read()
    if len(data) < 16:
        raise ValueError(path + " is no frame capture (too short)")
    magic, version, width, height = struct.unpack("<4sIII", data[:16])
    if magic != b"KRCP":
        raise ValueError(path + " is no frame capture")
    if version != 1:
        raise ValueError("%s is a capture of version %d, not 1" % (path, version))
    if width == 0 or height == 0 or len(data) != 16 + width * height * 4:
        raise ValueError("%s: %d bytes do not hold %dx%d pixels" %
                         (path, len(data) - 16, width, height))
    return width, height, data[16:]


def png_bytes(width, height, pixels):
    rows = b"".join(b"\0" + pixels[y * width * 4:(y + 1) * width * 4] for y in range(height))

    def chunk(kind, body):
        return (struct.pack(">I", len(body)) + kind + body +
                struct.pack(">I", zlib.crc32(kind + body) & 0xFFFFFFFF))
    return (b"\x89PNG\r\n\x1a\n" +
            chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(rows, 6)) + chunk(b"IEND", b""))


def write_png(capture, path):
    width, height, pixels = read_capture(capture)
    with open(path, "wb") as out:
        out.write(png_bytes(width, height, pixels))


def main(argv):
    if len(argv) not in (2, 3):
        sys.stderr.write("usage: krcp_png.py CAPTURE.krcp [OUT.png]\n")
        return 2
    capture = argv[1]
    out = argv[2] if len(argv) == 3 else (capture[:-5] if capture.endswith(".krcp")
                                           else capture) + ".png"
    try:
        write_png(capture, out)
    except (OSError, ValueError) as e:
        sys.stderr.write("krcp_png: %s\n" % e)
        return 1
    print(out)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
