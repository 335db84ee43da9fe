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


def main():
    body = open(sys.argv[1], "rb").read()
    decode = {"zlib": zlib.decompress, "bzip2": bz2.decompress}[sys.argv[2]]
    out, at, frame = [], 0, 0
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
        print(raw)
        at += stored
        frame += 1
    open(sys.argv[3], "wb").write(b"".join(out))


if __name__ == "__main__":
    main()
