#!/usr/bin/env python3
"""Independent reader of unencrypted .kbx archives, written from the byte
tables alone: file header, directory pages, page maps, data pages and the
"AACS" compressed user file (zlib and bzip2 levels). Extracts every live
stored file below OUTDIR and prints its path.

usage: kbx_reader.py ARCHIVE OUTDIR
"""
import bz2
import os
import struct
import sys
import zlib

PART_HEADER = 280


def crc16(data):
    crc = 0
    for b in data:
        crc ^= b
        for _ in range(8):
            crc = (crc >> 1) ^ 0xA001 if crc & 1 else crc >> 1
    return crc


def main(archive, outdir):
    data = open(archive, 'rb').read()
    assert data[:8] == b'AAMVHFSS', 'no part header'

    def logical(pos, n):
        return data[PART_HEADER + pos:PART_HEADER + pos + n]

    hdr = logical(0, 256)
    assert hdr[:8] == b'AAKBXSGN', 'no archive header'
    page_size = struct.unpack_from('<i', hdr, 16)[0]
    dir_pages, first_dir, entry_count = struct.unpack_from('<iii', hdr, 36)
    assert hdr[224] == 0, 'encrypted archives are not read here'
    d = page_size - 32
    per_dir_page = d // 512

    def page(n):
        return logical(n * page_size, page_size)

    raw_entries, p = [], first_dir
    for _ in range(dir_pages):
        pg = page(p)
        assert pg[8] == 1, 'directory page kind'
        for k in range(per_dir_page):
            if len(raw_entries) < entry_count:
                raw_entries.append(pg[32 + k * 512:32 + (k + 1) * 512])
        p = struct.unpack_from('<i', pg, 0)[0]

    entries = []
    for e in raw_entries:
        first, size = struct.unpack_from('<iq', e, 0)
        parent = struct.unpack_from('<i', e, 40)[0]
        entries.append(dict(first=first, size=size, parent=parent, folder=e[220], deleted=e[221],
                            name=e[224:484].split(b'\0')[0].decode()))

    def path(i):
        parts = []
        while i >= 0:
            parts.append(entries[i]['name'])
            i = entries[i]['parent']
        return '/'.join(reversed(parts))

    def content(e):
        if e['first'] == -1:
            return b''
        n, per_map, pages, m = -(-e['size'] // d), d // 4, [], e['first']
        while len(pages) < n:
            pg = page(m)
            assert pg[8] == 5, 'page map kind'
            count = min(per_map, n - len(pages))
            pages += struct.unpack_from('<%di' % count, pg, 32)
            m = struct.unpack_from('<i', pg, 0)[0]
        for q in pages:
            assert page(q)[8] == 6 and page(q)[9] == 0, 'data page kind or cipher'
        return b''.join(page(q)[32:32 + d] for q in pages)[:e['size']]

    def decode(raw):
        if len(raw) < 128 or raw[:4] != b'AACS':
            return raw
        count = struct.unpack_from('<i', raw, 12)[0]
        level = raw[20]
        pos = 128 + struct.unpack_from('<i', raw, 23)[0]
        out = []
        for _ in range(count):
            cs, us, crc, nxt = struct.unpack_from('<iiii', raw, pos)
            block = raw[pos + 16:pos + 16 + cs]
            if level in (1, 2, 5):
                plain = zlib.decompress(block)
            elif level in (7, 8, 9):
                plain = bz2.decompress(block)
            else:
                raise SystemExit('level %d is not read here' % level)
            assert len(plain) == us and crc16(plain) == crc, 'block size or CRC-16'
            out.append(plain)
            pos = nxt
        return b''.join(out)

    for i, e in enumerate(entries):
        if e['deleted'] or e['folder']:
            continue
        target = os.path.join(outdir, path(i))
        os.makedirs(os.path.dirname(target), exist_ok=True)
        with open(target, 'wb') as f:
            f.write(decode(content(e)))
        print(path(i))


if __name__ == '__main__':
    main(sys.argv[1], sys.argv[2])
