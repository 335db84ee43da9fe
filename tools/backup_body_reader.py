#!/usr/bin/env python3
"""Independent reader of an unenciphered, compressed backup body, written from
the byte layout alone: frames of i32 stored size, i32 uncompressed size (both
little-endian) and the stored bytes, one zlib or bzip2 stream each. Writes the
decoded bytes to OUT and prints each frame's uncompressed size, one a line.
Exits 1, naming the frame, when a frame is cut or does not decode to its size.

usage: backup_body_reader.py BODY zlib|bzip2 OUT
"""
import bz2
import struct
import sys
import zlib

FRAME = struct.Struct("<ii")


def decode_body(body, name):
    """The plain bytes and the frame sizes of BODY, or exits naming the frame."""
    decode = {"zlib": zlib.decompress, "bzip2": bz2.decompress}[name]
    out, sizes, at, frame = [], [], 0, 0
    while at < len(body):
        if at + FRAME.size > len(body):
            sys.exit(f"frame {frame}: header cut at {at}")
        stored, raw = FRAME.unpack_from(body, at)
        at += FRAME.size
        if stored <= 0 or at + stored > len(body):
            sys.exit(f"frame {frame}: stored size {stored} at {at} out of range")
        plain = decode(body[at:at + stored])
        if len(plain) != raw:
            sys.exit(f"frame {frame}: {len(plain)} bytes, header says {raw}")
        out.append(plain)
        sizes.append(raw)
        at += stored
        frame += 1
    return b"".join(out), sizes


def main():
    plain, sizes = decode_body(open(sys.argv[1], "rb").read(), sys.argv[2])
    for raw in sizes:
        print(raw)
    open(sys.argv[3], "wb").write(plain)


if __name__ == "__main__":
    main()
