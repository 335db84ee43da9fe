#!/usr/bin/python3
"""Pillow as the picture tests' independent reader and processor.
  decode IN OUT.png                 IN as decoded by Pillow
  resize IN W H OUT.png             IN resampled to W x H (bilinear, antialiased)
  rotate IN ANGLE SMOOTH OUT.png    IN turned counter-clockwise, grown to fit, white corners
"""
import sys

from PIL import Image


def main(cmd, *args):
    img = Image.open(args[0])
    img.load()
    img = img.convert("RGBA" if "A" in img.getbands() else "RGB")
    if cmd == "decode":
        out = img
    elif cmd == "resize":
        out = img.resize((int(args[1]), int(args[2])), Image.Resampling.BILINEAR)
    elif cmd == "rotate":
        method = Image.Resampling.BILINEAR if args[2] == "1" else Image.Resampling.NEAREST
        out = img.rotate(float(args[1]), resample=method, expand=True, fillcolor="white")
    else:
        raise SystemExit("unknown command " + cmd)
    out.save(args[-1], "PNG")


if __name__ == "__main__":
    main(*sys.argv[1:])
