#!/usr/bin/env python3
"""An independent reader of the archive file (.kbx), written from the byte
tables alone, for the tests: follows the part chain, checks the file header and
every page header and checksum, and decodes the PFS/GAM/SGAM maps. Prints one
line per fact, a key followed by its values:
  parts, size, header fields, map_pages (number:kind), bad_pages (checksum
  mismatch), listed pages (number:kind:cipher), free_pages, free_extents,
  mixed_extents.
Usage: archive_layout.py ARCHIVE [DATA_PAGE_NUMBER ...]"""
import os
import struct
import sys


def read_chain(path):
    folder, base = os.path.split(path)
    parts, content, name = [], b"", base
    while True:
        with open(os.path.join(folder, name), "rb") as f:
            data = f.read()
        assert data[:8] == b"AAMVHFSS", "part signature"
        part_size = struct.unpack_from("<q", data, 8)[0]
        nxt = data[16:16 + 261].split(b"\0", 1)[0].decode()
        parts.append({"name": name, "part_size": part_size, "next": nxt})
        content += data[280:]
        if not nxt:
            return parts, content
        assert nxt.startswith(base) and nxt[len(base):].isdigit() and len(parts) < 1000
        name = nxt


def xor_words(data):
    x = 0
    for (w,) in struct.iter_unpack("<I", data[:len(data) // 4 * 4]):
        x ^= w
    return x


def main():
    parts, content = read_chain(sys.argv[1])
    listed = [int(a) for a in sys.argv[2:]]
    h = content[:256]
    assert h[:8] == b"AAKBXSGN", "archive signature"
    names = ["page_size", "extent", "first_managed", "gam_pages", "pfs_pages", "dir_pages",
             "first_dir", "dir_entries", "total_pages"]
    header = dict(zip(names, struct.unpack_from("<9i", h, 16)))
    header["checksum_ok"] = struct.unpack_from("<I", h, 8)[0] == xor_words(h[12:256])
    header["version"] = round(struct.unpack_from("<f", h, 12)[0], 4)
    header["encrypted"] = h[224]
    header["level"] = h[225]
    ps, e = header["page_size"], header["extent"]
    d = ps - 32

    def page(no, size):
        raw = content[no * ps:no * ps + 32 + size]
        nxt, cs, kind, cipher, cs_kind = struct.unpack_from("<iIBBB", raw, 0)
        return raw[32:32 + size], {"no": no, "kind": kind, "cipher": cipher,
                                   "checksum_kind": cs_kind,
                                   "checksum_ok": cs_kind != 0 or cs == xor_words(raw[32:32 + size])}

    pfs_bytes = (8 * d - (8 * d) % e) // 8
    per_pfs = 8 * pfs_bytes // e
    gam_bytes = (8 * d - (8 * d) % per_pfs) // 8
    per_gam = 8 * gam_bytes
    pfs, gam, sgam, pages = b"", b"", b"", []
    for k in range(header["pfs_pages"]):
        data, info = page(1 + k * per_pfs * e, pfs_bytes)
        pfs += data
        pages.append(info)
    for k in range(header["gam_pages"]):
        no = 2 + k * per_gam * e
        data, info = page(no, gam_bytes)
        gam += data
        pages.append(info)
        data, info = page(no + 1, gam_bytes)
        sgam += data
        pages.append(info)
    listed_pages = [page(no, d)[1] for no in listed if len(content) >= (no + 1) * ps]
    bit = lambda m, i: (m[i // 8] >> (i % 8)) & 1
    extents = (header["total_pages"] - 1) // e
    rows = [
        ("parts", [p["name"] for p in parts]),
        ("size", [len(content)]),
        ("header", ["%s=%s" % kv for kv in sorted(header.items())]),
        ("map_pages", ["%d:%d" % (p["no"], p["kind"]) for p in pages]),
        ("bad_pages", [p["no"] for p in pages + listed_pages if not p["checksum_ok"]]),
        ("listed", ["%d:%d:%d" % (p["no"], p["kind"], p["cipher"]) for p in listed_pages]),
        ("free_pages", [s + 1 for s in range(extents * e) if bit(pfs, s)]),
        ("free_extents", [x for x in range(extents) if bit(gam, x)]),
        ("mixed_extents", [x for x in range(extents) if bit(sgam, x)]),
    ]
    for key, values in rows:
        print(" ".join([key] + [str(v) for v in values]))


if __name__ == "__main__":
    main()
