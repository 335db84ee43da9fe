#!/usr/bin/python3
"""Makes the picture fixtures of tests/platform/ui/pictures/data once.

Every picture is written by Pillow, OpenJPEG's opj_compress or by hand from
the format's byte layout, and its reference decoding (<name>.ref.png) by an
independent reader: Pillow, or opj_decompress for JPEG 2000. The tests compare
our readers' pictures with the references by PSNR.
Needs python3-pil and libopenjp2-tools:  /usr/bin/python3 tools/make_picture_fixtures.py
"""
import io
import os
import struct
import subprocess
import sys
import tempfile

from PIL import Image, ImageDraw

OUT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "platform", "ui",
                   "pictures", "data")


def scene(w=40, h=30):
    """A small picture with smooth and hard edges and every primary colour."""
    img = Image.new("RGB", (w, h))
    px = img.load()
    for y in range(h):
        for x in range(w):
            px[x, y] = (x * 255 // (w - 1), y * 255 // (h - 1), 128)
    d = ImageDraw.Draw(img)
    d.rectangle([4, 4, 14, 12], fill=(255, 0, 0))
    d.ellipse([20, 8, 34, 24], fill=(0, 0, 255), outline=(255, 255, 0))
    d.line([0, h - 1, w - 1, 0], fill=(255, 255, 255))
    return img


def save_ref(name, img):
    img.convert("RGBA" if "A" in img.getbands() else "RGB").save(os.path.join(OUT, name + ".ref.png"))


def write(name, data):
    with open(os.path.join(OUT, name), "wb") as f:
        f.write(data)


def pillow(name, img, fmt, **kw):
    buf = io.BytesIO()
    img.save(buf, fmt, **kw)
    write(name, buf.getvalue())
    save_ref(name, Image.open(io.BytesIO(buf.getvalue())))
    return buf.getvalue()


def pcx_planar16(img16, palette):
    """A PCX of four 1-bit planes (16 colours), packed by hand: Pillow does
    not write this kind."""
    w, h = img16.size
    bpl = ((w + 15) // 16) * 2
    head = bytearray(128)
    struct.pack_into("<BBBBHHHHHH", head, 0, 10, 5, 1, 1, 0, 0, w - 1, h - 1, 72, 72)
    head[16:64] = bytes(palette)
    head[65] = 4
    struct.pack_into("<HH", head, 66, bpl, 1)
    px = img16.load()
    body = bytearray()
    for y in range(h):
        line = bytearray()
        for plane in range(4):
            row = bytearray(bpl)
            for x in range(w):
                if (px[x, y] >> plane) & 1:
                    row[x // 8] |= 0x80 >> (x % 8)
            line += row
        i = 0
        while i < len(line):  # run-length packing
            run = 1
            while i + run < len(line) and line[i + run] == line[i] and run < 63:
                run += 1
            if run > 1 or line[i] >= 0xC0:
                body += bytes([0xC0 | run, line[i]])
            else:
                body.append(line[i])
            i += run
    return bytes(head) + bytes(body)


def icon_of_sizes():
    """An icon of three entries in the order 16x12, 48x40, 32x24: PNG entries
    and a 32-bit bitmap entry (the largest), so that the largest is neither
    the first nor the last and its size comes from the directory alone."""
    def png(img):
        buf = io.BytesIO()
        img.save(buf, "PNG")
        return buf.getvalue()

    def dib(img):
        w, h = img.size
        rgba = img.convert("RGBA")
        head = struct.pack("<IiiHHIIiiII", 40, w, 2 * h, 1, 32, 0, 0, 0, 0, 0, 0)
        rows = b"".join(bytes(c for p in (rgba.getpixel((x, y)) for x in range(w)) for c in (p[2], p[1], p[0], 255))
                        for y in reversed(range(h)))
        mask = b"\0" * (((w + 31) // 32) * 4 * h)
        return head + rows + mask

    entries = [(16, 12, 32, png(scene(16, 12))), (48, 40, 32, dib(scene(48, 40))),
               (32, 24, 32, png(scene(32, 24)))]
    out = struct.pack("<HHH", 0, 1, len(entries))
    offset = 6 + 16 * len(entries)
    for w, h, bits, data in entries:
        out += struct.pack("<BBBBHHII", w, h, 0, 0, 1, bits, len(data), offset)
        offset += len(data)
    out += b"".join(e[3] for e in entries)
    write("sizes.ico", out)
    # Pillow shows the largest entry, as a user expects.
    save_ref("sizes.ico", Image.open(io.BytesIO(out)))


def main():
    os.makedirs(OUT, exist_ok=True)
    src = scene()
    rgba = src.convert("RGBA")
    rgba.putalpha(Image.linear_gradient("L").resize(src.size))

    pillow("photo.jpg", src, "JPEG", quality=90)
    pillow("palette.gif", src.quantize(64), "GIF")
    pillow("rgb24.bmp", src, "BMP")
    pillow("lzw.tif", src, "TIFF", compression="tiff_lzw")
    pillow("alpha.png", rgba, "PNG")
    pillow("icon.ico", src.resize((32, 32)), "ICO", sizes=[(32, 32)])
    icon_of_sizes()
    pillow("plain.tga", src, "TGA")
    pillow("rle.tga", src, "TGA", compression="tga_rle")
    pillow("grey.pgm", src.convert("L"), "PPM")
    pillow("rgb.ppm", src, "PPM")
    pillow("mono.pbm", src.convert("1"), "PPM")
    # PCX in each kind Pillow writes, and the four-plane kind by hand.
    pillow("rgb24.pcx", src, "PCX")
    pillow("palette8.pcx", src.quantize(200), "PCX")
    pillow("grey8.pcx", src.convert("L"), "PCX")
    pillow("mono1.pcx", src.convert("1"), "PCX")
    # 48 pixels wide: Pillow's reader of this kind ignores the padding of
    # each plane to an even byte count, so the reference needs none.
    ega = scene(48, 30).quantize(16)
    pal = ega.getpalette()[:48]
    pal += [0] * (48 - len(pal))
    planar = pcx_planar16(ega, pal)
    write("planes4.pcx", planar)
    save_ref("planes4.pcx", Image.open(io.BytesIO(planar)))
    # DCX: two PCX pages behind the page table.
    page2 = io.BytesIO()
    scene(24, 20).transpose(Image.Transpose.ROTATE_180).save(page2, "PCX")
    page1 = open(os.path.join(OUT, "rgb24.pcx"), "rb").read()
    table = struct.pack("<IIII", 987654321, 16, 16 + len(page1), 0)
    write("pages.dcx", table + page1 + page2.getvalue())
    save_ref("pages.dcx", Image.open(io.BytesIO(page1)))
    save_ref("pages.dcx.2", Image.open(io.BytesIO(page2.getvalue())))
    # A bitmap behind the platform's graphic-field header.
    bmp = io.BytesIO()
    src.save(bmp, "BMP")
    write("field.bin", struct.pack("<HHI", 1, 0x0100, len(bmp.getvalue())) + bmp.getvalue())
    save_ref("field.bin", src)
    # WBMP by hand: type 0, fixed header 0, width and height, rows of bits.
    mono = src.convert("1")
    w, h = mono.size
    rows = bytearray()
    for y in range(h):
        row = bytearray((w + 7) // 8)
        for x in range(w):
            if mono.getpixel((x, y)):
                row[x // 8] |= 0x80 >> (x % 8)
        rows += row
    write("mono.wbmp", bytes([0, 0, w, h]) + bytes(rows))
    save_ref("mono.wbmp", mono)
    # JPEG 2000 by OpenJPEG's own tools, lossy so that the decoder has work.
    with tempfile.TemporaryDirectory() as tmp:
        ppm = os.path.join(tmp, "src.ppm")
        src.save(ppm)
        for name in ("image.jp2", "image.j2k"):
            target = os.path.join(OUT, name)
            subprocess.run(["opj_compress", "-i", ppm, "-o", target, "-r", "8", "-n", "3"],
                           check=True, stdout=subprocess.DEVNULL)
            png = os.path.join(tmp, name + ".png")
            subprocess.run(["opj_decompress", "-i", target, "-o", png], check=True,
                           stdout=subprocess.DEVNULL)
            save_ref(name, Image.open(png))
    # A PNG whose header announces 20000 x 20000 pixels (400 megapixels).
    def chunk(kind, data):
        import zlib
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
    import zlib
    huge = (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", 20000, 20000, 8, 2, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(b"\0" * 64)) + chunk(b"IEND", b""))
    write("huge_header.png", huge)


if __name__ == "__main__":
    sys.exit(main())
