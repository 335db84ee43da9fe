#!/usr/bin/env python3
"""Independent reader of a disk database file's header, page headers and
free-space maps, written from the byte tables alone. Prints "key value" lines:
the header fields, one "page NO SIGNATURE TYPE NEXT OWNER" line per page and
one "used N..." line listing the pages the PFS maps mark in use.

usage: dbfile_reader.py FILE [BASE_OFFSET]
"""
import struct
import sys

HEADER = struct.Struct("<4sHdHHii268s")  # 294 bytes
PAGE_HEADER = struct.Struct("<4siHiI4siiH8s")  # 40 bytes


def main():
    path = sys.argv[1]
    base = int(sys.argv[2]) if len(sys.argv) > 2 else 0
    data = open(path, "rb").read()
    assert HEADER.size == 294 and PAGE_HEADER.size == 40
    sig, hsize, version, psize, extent, pcount, state, keycheck = HEADER.unpack_from(data, base)
    (reserved_len,) = struct.unpack_from("<H", data, base + hsize)
    pages_start = base + hsize + 2 + reserved_len
    out = {
        "signature": sig.decode("latin-1"),
        "header_size": hsize,
        "version": version,
        "page_size": psize,
        "extent_pages": extent,
        "page_count": pcount,
        "state_counter": state,
        "crypto_algorithm": keycheck[260],
        "crypto_mode": keycheck[261],
        "password_flag": keycheck[262],
        "reserved_length": reserved_len,
        "pages_start": pages_start,
        "file_size": len(data),
        "pages": [],
    }
    bits_per_map = 8 * (psize - 40)
    used = set()
    for n in range(pcount):
        off = pages_start + n * psize
        page = data[off:off + psize]
        if len(page) < 40:
            out["pages"].append({"no": n, "truncated": True})
            continue
        psig, r0, ptype, nxt, r14, r18, owner, r26, r30, _ = PAGE_HEADER.unpack_from(page, 0)
        entry = {"no": n, "signature": psig.decode("latin-1"), "type": ptype, "next": nxt,
                 "owner": owner}
        out["pages"].append(entry)
        if ptype == 4 and n % bits_per_map == 0:
            bitmap = page[40:]
            for b in range(bits_per_map):
                if bitmap[b // 8] >> (b % 8) & 1 and n + b < pcount:
                    used.add(n + b)
    for key, value in out.items():
        if key != "pages":
            print(key, value)
    for p in out["pages"]:
        if p.get("truncated"):
            print("page", p["no"], "truncated")
        else:
            print("page", p["no"], p["signature"], p["type"], p["next"], p["owner"])
    print("used", *sorted(used))


if __name__ == "__main__":
    main()
