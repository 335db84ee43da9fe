#!/usr/bin/env python3
"""Independent reader of a disk database file's header, page headers and
free-space maps, written from the byte tables alone. Prints "key value" lines:
the header fields, one "page NO SIGNATURE TYPE NEXT OWNER" line per page and
one "used N..." line listing the pages the PFS maps mark in use.

With --catalogue (files in clear only) it also walks the internal files
("ZYSF" page chains) from the system directory on page 3 and prints:
  directory KIND FIRST_PAGE            one per directory entry
  internal FIRST TYPE SIZE PAGE...     one per internal file read
  table NAME ID META MOSTUPDATED PFSMAP LOCKS   one per table-list record
  pfsmap ID TRACKED PFS_PAGE:ROWS...   each table's PFS-map file
  tablepfs ID PAGE:KIND:VALUE...       the entries of its TablePFS pages in use
A damaged chain prints "damaged FIRST REASON" and the reader goes on.

usage: dbfile_reader.py FILE [BASE_OFFSET] [--catalogue]
"""
import struct
import sys

HEADER = struct.Struct("<4sHdHHii268s")  # 294 bytes
PAGE_HEADER = struct.Struct("<4siHiI4siiH8s")  # 40 bytes


class Damaged(Exception):
    pass


def read_chain(data, pages_start, psize, pcount, first, ptype):
    """Content and page list of the internal file starting at page first."""
    d = psize - 40
    pages, content, size = [], b"", None
    no = first
    while no != -1:
        if no < 3 or no >= pcount:
            raise Damaged("page %d outside the file" % no)
        if no in pages:
            raise Damaged("loop at page %d" % no)
        page = data[pages_start + no * psize:pages_start + (no + 1) * psize]
        if len(page) < psize:
            raise Damaged("page %d truncated" % no)
        psig, _, found_type, nxt = struct.unpack_from("<4siHi", page, 0)
        if psig != b"ZYSP" or found_type != ptype:
            raise Damaged("page %d has type %d" % (no, found_type))
        pages.append(no)
        body = page[40:]
        if size is None:
            if body[:4] != b"ZYSF":
                raise Damaged("no signature")
            (size,) = struct.unpack_from("<i", body, 4)
            if size < 0 or (size + 12 + d - 1) // d > pcount:
                raise Damaged("size %d" % size)
            body = body[12:]
        content += body[:size - len(content)]
        if len(content) == size:
            break
        no = nxt
    if len(content) != size:
        raise Damaged("chain ends after %d of %d bytes" % (len(content), size))
    return content, pages


def catalogue(data, pages_start, psize, pcount):
    def internal(first, ptype):
        try:
            content, pages = read_chain(data, pages_start, psize, pcount, first, ptype)
        except Damaged as e:
            print("damaged", first, str(e).replace(" ", "_"))
            return None
        print("internal", first, ptype, len(content), *pages)
        return content

    directory = internal(3, 5)
    if directory is None:
        return
    kinds = {}
    for i in range(len(directory) // 5):
        kind, first = struct.unpack_from("<Bi", directory, 5 * i)
        kinds.setdefault(kind, first)
        print("directory", kind, first)
    # The sessions file is locked: its pages hold the whole content.
    if 2 in kinds:
        internal(kinds[2], 6)
    tables = internal(kinds.get(1, -1), 7) if 1 in kinds else None
    n = (psize - 40) * 8 // 18
    for r in range(len(tables or b"") // 544):
        rec = tables[544 * r:544 * (r + 1)]
        name = rec[1:1 + rec[0]].decode("utf-8", "replace")
        tid, meta, most, pfs, locks = struct.unpack_from("<5i", rec, 256)
        print("table", name, tid, meta, most, pfs, locks)
        internal(meta, 14)
        internal(most, 15)
        internal(locks, 9)
        pfsmap = internal(pfs, 8)
        if not pfsmap:
            continue
        (tracked,) = struct.unpack_from("<i", pfsmap, 0)
        items = [struct.unpack_from("<ii", pfsmap, 4 + 8 * k) for k in range((len(pfsmap) - 4) // 8)]
        print("pfsmap", tid, tracked, *("%d:%d" % it for it in items))
        entries = []
        for i, (pfs_page, _) in enumerate(items):
            body = data[pages_start + pfs_page * psize + 40:pages_start + (pfs_page + 1) * psize]
            last = n - 1 if i + 1 < len(items) else (tracked - 1) % n
            for j in range(last + 1):
                (value,) = struct.unpack_from("<H", body, 2 * j)
                if value != 0xFFFF:
                    kind = body[2 * n + j // 4] >> (2 * (j % 4)) & 3
                    entries.append("%d:%d:%d" % (i * n + j, kind, value))
        print("tablepfs", tid, *entries)


def main():
    args = [a for a in sys.argv[1:] if a != "--catalogue"]
    path = args[0]
    base = int(args[1]) if len(args) > 1 else 0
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
    if "--catalogue" in sys.argv and keycheck[260] == 0:
        catalogue(data, pages_start, psize, pcount)


if __name__ == "__main__":
    main()
