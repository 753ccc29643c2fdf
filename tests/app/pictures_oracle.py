"""Web pictures and photo files against Pillow: the four formats decoded,
cropped and shrunk within a mean absolute difference of 2 of ImageOps.fit
(box filter), rounded-corner alpha equal to a model of the rule, oversized
requests and sources refused, and photo PNGs read back as RGB."""
import io
import math
import os
import struct
import subprocess
import sys
import tempfile
import zlib

from PIL import Image, ImageOps

PROBE = sys.argv[1]
failures = []


def check(ok, what):
    if not ok:
        failures.append(what)
        print("FAIL:", what)


def source(width, height):
    """A smooth pattern with some edges, made the same way every run."""
    img = Image.new("RGB", (width, height))
    px = img.load()
    for y in range(height):
        for x in range(width):
            px[x, y] = ((x * 255) // max(1, width - 1), (y * 255) // max(1, height - 1),
                        128 + int(100 * math.sin(x / 17.0) * math.cos(y / 23.0)))
    return img


def encode(img, fmt):
    buf = io.BytesIO()
    if fmt == "JPEG":
        img.save(buf, fmt, quality=95)
    elif fmt == "WEBP":
        img.save(buf, fmt, lossless=True)
    elif fmt == "GIF":
        img.convert("P", palette=Image.ADAPTIVE, colors=256).save(buf, fmt)
    else:
        img.save(buf, fmt)
    return buf.getvalue()


def fit(data, w, h, r):
    with tempfile.NamedTemporaryFile(delete=False) as f:
        f.write(data)
    try:
        run = subprocess.run([PROBE, "fit", f.name, str(w), str(h), str(r)], capture_output=True)
    finally:
        os.unlink(f.name)
    return run.returncode, run.stdout


def mean_difference(a, b):
    return sum(abs(x - y) for x, y in zip(a, b)) / len(a)


def png_header(width, height):
    ihdr = struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)
    chunk = b"IHDR" + ihdr
    return (b"\x89PNG\r\n\x1a\n" + struct.pack(">I", len(ihdr)) + chunk +
            struct.pack(">I", zlib.crc32(chunk)))


def formats_match_pillow():
    img = source(400, 240)
    for fmt in ("PNG", "JPEG", "WEBP", "GIF"):
        data = encode(img, fmt)
        decoded = Image.open(io.BytesIO(data)).convert("RGBA")
        for w, h in ((100, 100), (128, 64), (60, 90), (400, 240)):
            code, out = fit(data, w, h, 0)
            check(code == 0 and len(out) == w * h * 4, f"{fmt} {w}x{h} decodes")
            if code != 0:
                continue
            want = ImageOps.fit(decoded, (w, h), method=Image.BOX).tobytes()
            diff = mean_difference(out, want)
            check(diff <= 2.0, f"{fmt} {w}x{h} within 2 of Pillow (got {diff:.2f})")


def large_jpeg_reduced():
    # Decoded at a reduced scale by the JPEG transform, still close to Pillow.
    data = encode(source(1024, 768), "JPEG")
    decoded = Image.open(io.BytesIO(data)).convert("RGBA")
    for w, h in ((128, 128), (96, 40)):
        code, out = fit(data, w, h, 0)
        check(code == 0, f"large JPEG {w}x{h} decodes")
        if code == 0:
            want = ImageOps.fit(decoded, (w, h), method=Image.BOX).tobytes()
            diff = mean_difference(out, want)
            check(diff <= 2.0, f"large JPEG {w}x{h} within 2 of Pillow (got {diff:.2f})")


def corners_follow_rule():
    data = encode(source(200, 200), "PNG")
    for w, h, r in ((64, 48, 12), (40, 40, 100), (30, 20, 0)):
        code, out = fit(data, w, h, r)
        check(code == 0, f"corners {w}x{h} r={r} decode")
        c = min(r, w // 2, h // 2)
        bad = 0
        for i in range(h):
            for k in range(w):
                dx = max(c - (k + 0.5), (k + 0.5) - (w - c), 0)
                dy = max(c - (i + 0.5), (i + 0.5) - (h - c), 0)
                alpha = 255
                if c > 0 and dx > 0 and dy > 0:
                    alpha = int(255 * min(max(c - math.sqrt(dx * dx + dy * dy) + 0.5, 0), 1))
                bad += out[(i * w + k) * 4 + 3] != alpha
        check(bad == 0, f"corners {w}x{h} r={r}: {bad} alphas differ from the model")


def refusals():
    small = encode(source(16, 16), "PNG")
    cases = [
        ("width 2049", small, 2049, 10),
        ("height 0", small, 10, 0),
        ("source 8193 wide", encode(Image.new("RGB", (8193, 1)), "PNG"), 10, 10),
        ("60000x60000 header", png_header(60000, 60000), 10, 10),
        ("damaged PNG", small[:60], 10, 10),
        ("damaged JPEG", encode(source(16, 16), "JPEG")[:200], 10, 10),
        ("damaged GIF", encode(source(16, 16), "GIF")[:40], 10, 10),
        ("unknown bytes", b"hello world", 10, 10),
        ("no bytes", b"", 10, 10),
    ]
    for name, data, w, h in cases:
        code, out = fit(data, w, h, 0)
        check(code == 1 and out == b"", f"{name} refused (exit {code})")
    code, _ = fit(small, 2048, 1, 0)
    check(code == 0, "2048 wide accepted")


def photo_png():
    with tempfile.TemporaryDirectory() as folder:
        w, h = 37, 23
        rgba = bytes((x * 7 + y * 3 + c * 50) % 256 for y in range(h) for x in range(w)
                     for c in range(4))
        raw = os.path.join(folder, "frame.rgba")
        with open(raw, "wb") as f:
            f.write(rgba)
        out = os.path.join(folder, "a", "b", "shot.png")
        code = subprocess.run([PROBE, "png", str(w), str(h), raw, out]).returncode
        check(code == 0, "photo written")
        with Image.open(out) as img:
            check(img.mode == "RGB" and img.size == (w, h), f"photo is RGB {w}x{h} ({img.mode})")
            want = bytes(b for i, b in enumerate(rgba) if i % 4 != 3)
            check(img.tobytes() == want, "photo pixels equal the frame without alpha")
        before = open(out, "rb").read()
        code = subprocess.run([PROBE, "png", str(w), str(h), raw, out]).returncode
        check(code == 1 and open(out, "rb").read() == before, "existing photo never overwritten")
        short = os.path.join(folder, "short.png")
        code = subprocess.run([PROBE, "png", str(w), str(h + 1), raw, short]).returncode
        check(code == 1 and not os.path.exists(short), "short pixels leave no file")


formats_match_pillow()
large_jpeg_reduced()
corners_follow_rule()
refusals()
photo_png()
print("failures:", len(failures))
sys.exit(1 if failures else 0)
