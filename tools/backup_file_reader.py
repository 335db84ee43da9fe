#!/usr/bin/env python3
"""Independent reader of an unenciphered database backup file, written from
the byte layout alone: a 306-byte header (magic "ZYRB", i32 block size, u8
compression algorithm, u8 mode, 268-byte key-check block whose byte 260 is
the cipher, f64 time, i64 database size, i32 table count, i32 description
length, i32 name-block size; little-endian), the name block (description
bytes, then per table an i32 length and the name) and the body, whose
compressed frames backup_body_reader.py decodes. Writes the database bytes to
OUT and prints the description, then each table name, one a line. Exits 1
when a size does not fit or the body does not give the database's size.

usage: backup_file_reader.py BACKUP OUT
"""
import os
import struct
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from backup_body_reader import decode_body  # noqa: E402

HEADER = struct.Struct("<4siBB268sdqiii")
CODECS = {0: None, 1: "zlib", 2: "bzip2"}


def main():
    data = open(sys.argv[1], "rb").read()
    if len(data) < HEADER.size:
        sys.exit("shorter than the header")
    magic, block, alg, _mode, check, _time, size, tables, desc_len, names_size = HEADER.unpack_from(data)
    if magic != b"ZYRB" or check[260] != 0 or alg not in CODECS:
        sys.exit("not an unenciphered zlib, bzip2 or plain backup")
    if block < 1 or not 0 <= desc_len <= names_size <= len(data) - HEADER.size:
        sys.exit("sizes out of range")
    names = data[HEADER.size:HEADER.size + names_size]
    lines, at = [names[:desc_len]], desc_len
    for _ in range(tables):
        if at + 4 > len(names):
            sys.exit("name block cut")
        (n,) = struct.unpack_from("<i", names, at)
        if n < 0 or at + 4 + n > len(names):
            sys.exit("name length out of range")
        lines.append(names[at + 4:at + 4 + n])
        at += 4 + n
    if at != len(names):
        sys.exit("name block longer than its names")
    body = data[HEADER.size + names_size:]
    plain = body if CODECS[alg] is None else decode_body(body, CODECS[alg])[0]
    if len(plain) != size:
        sys.exit(f"body gives {len(plain)} bytes, header says {size}")
    open(sys.argv[2], "wb").write(plain)
    # The names are bytes in whatever encoding the writer used: passed on as such.
    sys.stdout.flush()
    sys.stdout.buffer.write(b"".join(line + b"\n" for line in lines))
    sys.stdout.buffer.flush()


if __name__ == "__main__":
    main()
