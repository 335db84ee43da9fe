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

With --schema (files in clear only) it decodes each table's metadata file
(field and constraint definitions) and most-updated file (sequences and
index definitions) and prints, per table ID:
  field ID NAME OBJECT BASE ADVANCED SIZE blob=ALG:MODE:BLOCK|- seq=OBJECT:INC:INIT:MIN:MAX:CYCLED|-
        default=null|TYPE:HEX|-
  constraint ID KIND NAME OBJECT REF1:ID REF2:ID REF3:ID [cols=FIELD:NAME,...] [actions=DEL:UPD:MATCH]
        [min=... max=...]
  sequence ID NAME OBJECT BASE MIN MAX LAST INC CYCLED
  index ID NAME OBJECT KIND UNIQUE PRIMARY ROOT COLUMN:DESC:NOCASE...
Names are printed with spaces as "_" and an empty one as "-". A definition
stream that does not decode prints "schemadamaged ID REASON".

With --rows (files in clear only) it reads every table's rows with the
field layout of its metadata file, in physical order (TablePFS order of the
rows pages, then slot order), and follows their string and BLOB items:
  row ID PAGE SLOT VALUE...   one value per field: "null"; a fixed field's
        disk bytes in hex; "s:" and the hex of a string item's characters
        (zlib or bzip2 items expanded first; "ppm:SIZE" for PPM ones);
        "b:BLOCKS:UNCOMPRESSED:STORED:CRC32" for a BLOB item
  rowsdamaged ID PAGE REASON     a rows page, chain or item that does not read
  itemsdamaged ID PAGE REASON    an item page whose map or page-map value is wrong
  unreached ID PAGE              an item page in use that no row refers to

usage: dbfile_reader.py FILE [BASE_OFFSET] [--catalogue] [--schema] [--rows]
"""
import bz2
import zlib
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


class Cursor:
    """Reads little-endian values from a byte string, refusing to run past it."""

    def __init__(self, data):
        self.data, self.at = data, 0

    def take(self, n):
        if n < 0 or self.at + n > len(self.data):
            raise Damaged("stream ends at %d, %d bytes wanted" % (self.at, n))
        chunk = self.data[self.at:self.at + n]
        self.at += n
        return chunk

    def unpack(self, fmt):
        return struct.unpack("<" + fmt, self.take(struct.calcsize("<" + fmt)))

    def u8(self):
        return self.unpack("B")[0]

    def i32(self):
        return self.unpack("i")[0]

    def i64(self):
        return self.unpack("q")[0]

    def text8(self):
        return self.take(self.u8()).decode("utf-8", "replace")

    def count(self, least):
        n = self.i32()
        if n < 0 or n * least > len(self.data) - self.at:
            raise Damaged("count %d" % n)
        return n


def shown(name):
    return name.replace(" ", "_") or "-"


def value_stream(c):
    """A value stream: base type, null flag, then size and bytes."""
    base, null = c.u8(), c.u8()
    if null:
        return "null"
    return "%d:%s" % (base, c.take(c.i32()).hex())


def meta_object(c):
    name = c.text8()
    return name, c.i32()


def decode_fields(c, version):
    """The field streams: (name, object, base, advanced, size, blob settings
    (alg, mode, block) or None, sequence text, default text) each."""
    fields = []
    for _ in range(c.count(11)):
        name, obj = meta_object(c)
        base, adv, size = c.u8(), c.u8(), c.i32()
        blob = None
        if base in (18, 19, 20) or (base in (3, 4) and version >= 2.099):
            blob = (c.u8(), c.u8(), c.i32())
        seq, default = "-", "-"
        if 12 <= adv <= 19:
            sid, inc, init, lo, hi, cyc = c.unpack("iqqqqB")
            seq = "%d:%d:%d:%d:%d:%d" % (sid, inc, init, lo, hi, cyc)
        else:
            default = value_stream(c)
        fields.append((name, obj, base, adv, size, blob, seq, default))
    return fields


def schema_fields(tid, c, version):
    for name, obj, base, adv, size, blob, seq, default in decode_fields(c, version):
        print("field", tid, shown(name), obj, base, adv, size, "blob=" + ("%d:%d:%d" % blob if blob else "-"),
              "seq=" + seq, "default=" + default)


def schema_constraints(tid, c):
    for _ in range(c.count(6)):
        kind = c.u8()
        name, obj = meta_object(c)
        extra = []
        if kind in (3, 4):
            ids = c.unpack("iii")
            names = []
            for _ in range(3):
                n = c.u8()
                inner = c.take(n)
                if n < 1 or inner[0] != n - 1:
                    raise Damaged("reference name size %d" % n)
                names.append(inner[1:].decode("utf-8", "replace"))
            if kind == 4:
                extra = ["min=" + value_stream(c), "max=" + value_stream(c)]
        elif kind in (0, 2):
            ids = c.unpack("iii")
            names = []
            for _ in range(3):
                inner = c.take(c.i32())
                if len(inner) < 1 or inner[0] != len(inner) - 1:
                    raise Damaged("reference name size %d" % len(inner))
                names.append(inner[1:].decode("utf-8", "replace"))
            cols = []
            for _ in range(c.count(8)):
                fid = c.i32()
                inner = c.take(c.i32())
                if len(inner) < 1 or inner[0] != len(inner) - 1:
                    raise Damaged("column name size %d" % len(inner))
                cols.append("%d:%s" % (fid, shown(inner[1:].decode("utf-8", "replace"))))
            extra = ["cols=" + ",".join(cols)]
        elif kind in (1, 5):
            names, ids = [], []
            for _ in range(2):
                names.append(c.take(c.i32()).decode("utf-8", "replace"))
                ids.append(c.i32())
            names.append("")
            ids.append(0)
            actions = c.unpack("BBB")
            cols = []
            for _ in range(c.count(8)):
                fid = c.i32()
                cols.append("%d:%s" % (fid, shown(c.take(c.i32()).decode("utf-8", "replace"))))
            extra = ["cols=" + ",".join(cols), "actions=%d:%d:%d" % actions]
        else:
            raise Damaged("constraint kind %d" % kind)
        refs = ["%s:%d" % (shown(n), i) for n, i in zip(names, ids)]
        print("constraint", tid, kind, shown(name), obj, *refs, *extra)


def schema_sequences(tid, c):
    for _ in range(c.count(39)):
        name, obj = meta_object(c)
        base, lo, hi, last, inc, cyc = c.unpack("BqqqqB")
        print("sequence", tid, shown(name), obj, base, lo, hi, last, inc, cyc)


def schema_indexes(tid, c):
    for _ in range(c.count(16)):
        name, obj = meta_object(c)
        kind, unique, primary, ncols, root = c.unpack("BBBii")
        if ncols < 0 or ncols * 3 > len(c.data) - c.at:
            raise Damaged("column count %d" % ncols)
        cols = []
        for _ in range(ncols):
            field = c.text8()
            desc, nocase = c.u8(), c.u8()
            cols.append("%s:%d:%d" % (shown(field), desc, nocase))
        print("index", tid, shown(name), obj, kind, unique, primary, root, *cols)


def table_records(data, pages_start, psize, pcount):
    """A reader of internal file contents (None when damaged) and the
    table-list records: (id, metadata, most-updated, PFS map) each."""
    def content(first, ptype):
        try:
            return read_chain(data, pages_start, psize, pcount, first, ptype)[0]
        except Damaged:
            return None

    directory = content(3, 5) or b""
    firsts = {}
    for i in range(len(directory) // 5):
        kind, first = struct.unpack_from("<Bi", directory, 5 * i)
        firsts.setdefault(kind, first)
    tables = (content(firsts[1], 7) if 1 in firsts else None) or b""
    return content, [struct.unpack_from("<4i", tables, 544 * r + 256) for r in range(len(tables) // 544)]


def schema(data, pages_start, psize, pcount, version):
    """Every table's definitions, from its metadata and most-updated files."""
    content, records = table_records(data, pages_start, psize, pcount)
    for tid, meta, most, _ in records:
        for first, ptype, parts in ((meta, 14, ("fields", "constraints")), (most, 15, ("sequences", "indexes"))):
            body = content(first, ptype)
            if body is None:
                print("schemadamaged", tid, "file_%d_unreadable" % first)
                continue
            c = Cursor(body)
            try:
                for part in parts:
                    if part == "fields":
                        schema_fields(tid, c, version)
                    elif part == "constraints":
                        schema_constraints(tid, c)
                    elif part == "sequences":
                        schema_sequences(tid, c)
                    else:
                        schema_indexes(tid, c)
                if c.at != len(body):
                    raise Damaged("%d bytes after the definitions" % (len(body) - c.at))
            except Damaged as e:
                print("schemadamaged", tid, str(e).replace(" ", "_"))


# Bytes a field of a base type takes in a disk record; strings and BLOBs
# (3, 4, 18-20) keep a 6-byte item reference there.
FIXED_SIZES = {5: 1, 9: 1, 6: 2, 10: 2, 21: 2, 7: 4, 11: 4, 12: 4, 15: 4, 16: 4,
               8: 8, 13: 8, 17: 8, 22: 8, 14: 10}
ITEM_TYPES = (3, 4, 18, 19, 20)


def disk_size(base, size):
    if base in ITEM_TYPES:
        return 6
    if base == 1:
        return size + 1
    if base == 2:
        return (size + 1) * 2
    if base in (23, 24):
        return size
    if base not in FIXED_SIZES:
        raise Damaged("base type %d" % base)
    return FIXED_SIZES[base]


class Pages:
    """The data areas of the file's pages, checked for type and owner."""

    def __init__(self, data, pages_start, psize, pcount):
        self.data, self.start, self.psize, self.pcount = data, pages_start, psize, pcount
        self.d = psize - 40

    def page(self, no, ptypes, owner):
        if no < 3 or no >= self.pcount:
            raise Damaged("page %d outside the file" % no)
        raw = self.data[self.start + no * self.psize:self.start + (no + 1) * self.psize]
        if len(raw) < self.psize:
            raise Damaged("page %d truncated" % no)
        _, _, ptype, nxt = struct.unpack_from("<4siHi", raw, 0)
        (found_owner,) = struct.unpack_from("<i", raw, 22)
        if ptype not in ptypes or found_owner != owner:
            raise Damaged("page %d has type %d owner %d" % (no, ptype, found_owner))
        return ptype, nxt, raw[40:]


def item_map(body, d):
    """The item map of a TableDataSmall page: (number, size) entries."""
    (n,) = struct.unpack_from("<H", body, d - 2)
    if n == 0 or 2 + 4 * n > d:
        raise Damaged("item count %d" % n)
    entries = [struct.unpack_from("<HH", body, d - 2 - 4 * n + 4 * i) for i in range(n)]
    if any(size < 20 for _, size in entries) or len({no for no, _ in entries}) != n:
        raise Damaged("item map")
    if sum(size for _, size in entries) > d - 2 - 4 * n:
        raise Damaged("items overrun the map")
    return entries


def read_item(pages, tid, ref, reached):
    """Header (blocks, uncompressed, stored) and stored bytes of an item."""
    no, item = ref
    ptype, nxt, body = pages.page(no, (10, 11), tid)
    if ptype == 10:
        offset = 0
        for number, size in item_map(body, pages.d):
            if number == item:
                reached.add(no)
                header = struct.unpack_from("<iqq", body, offset)
                if header[2] != size - 20:
                    raise Damaged("item %d:%d stored size %d in a %d-byte entry" % (no, item, header[2], size))
                return header, body[offset + 20:offset + size]
            offset += size
        raise Damaged("item %d:%d missing" % (no, item))
    if item != 0:
        raise Damaged("chain %d with item number %d" % (no, item))
    header = struct.unpack_from("<iqq", body, 0)
    stored = header[2]
    if stored < 0 or (stored + 20 + pages.d - 1) // pages.d > pages.pcount:
        raise Damaged("chain %d stored size %d" % (no, stored))
    content, chain = body[20:20 + stored], [no]
    while len(content) < stored:
        if nxt in chain:
            raise Damaged("chain %d loops" % no)
        chain.append(nxt)
        _, nxt, body = pages.page(nxt, (11,), tid)
        content += body[:stored - len(content)]
    if nxt != -1:
        raise Damaged("chain %d longer than its item" % no)
    reached.update(chain)
    return header, content


def string_value(base, blob, header, stored):
    alg = blob[0] if blob else 0
    if alg == 1:
        stored = zlib.decompress(stored)
    elif alg == 2:
        stored = bz2.decompress(stored)
    elif alg != 0:
        return "ppm:%d" % header[1]
    if len(stored) != header[1]:
        raise Damaged("string of %d bytes, header says %d" % (len(stored), header[1]))
    unit = 2 if base == 4 else 1
    end = next((i for i in range(0, len(stored) - unit + 1, unit) if stored[i:i + unit] == b"\0" * unit), None)
    if end is None:
        raise Damaged("string without terminator")
    return "s:" + stored[:end].hex()


def table_rows(pages, tid, fields, entries):
    """The rows of one table; entries: (page, kind, value) in TablePFS order."""
    d = pages.d
    nulls = (len(fields) + 7) // 8
    offsets, size = [], nulls
    for f in fields:
        offsets.append(size)
        size += disk_size(f[2], f[4])
    large = size > (d - 1) // 2
    per_page = 1
    if not large:
        per_page = d // size
        while (per_page + 7) // 8 + per_page * size > d:
            per_page -= 1
    reached = set()
    for no, kind, value in entries:
        if kind != 0:
            continue
        try:
            records = []
            if large:
                if value != 1:
                    raise Damaged("chained row with value %d" % value)
                record, nxt, chain = b"", no, []
                while nxt != -1:
                    if nxt in chain or len(record) >= size:
                        raise Damaged("row chain longer than the record")
                    chain.append(nxt)
                    _, nxt, body = pages.page(nxt, (12,), tid)
                    record += body[:size - len(record)]
                if len(record) != size:
                    raise Damaged("row chain of %d bytes" % len(record))
                records.append((0, record))
            else:
                _, _, body = pages.page(no, (12,), tid)
                bitmap = (per_page + 7) // 8
                for slot in range(per_page):
                    if not body[slot // 8] >> (slot % 8) & 1:
                        at = bitmap + slot * size
                        records.append((slot, body[at:at + size]))
                if len(records) != value:
                    raise Damaged("%d rows, page map says %d" % (len(records), value))
            for slot, record in records:
                values = []
                for i, f in enumerate(fields):
                    name, obj, base, adv, fsize, blob = f[:6]
                    if record[i // 8] >> (i % 8) & 1:
                        values.append("null")
                        continue
                    raw = record[offsets[i]:offsets[i] + disk_size(base, fsize)]
                    if base not in ITEM_TYPES:
                        values.append(raw.hex())
                        continue
                    header, stored = read_item(pages, tid, struct.unpack("<iH", raw), reached)
                    if base in (3, 4):
                        values.append(string_value(base, blob, header, stored))
                    else:
                        values.append("b:%d:%d:%d:%08x" % (header[0], header[1], header[2], zlib.crc32(stored)))
                print("row", tid, no, slot, *values)
        except Damaged as e:
            print("rowsdamaged", tid, no, str(e).replace(" ", "_"))
    for no, kind, value in entries:
        if kind not in (2, 3):
            continue
        try:
            ptype, _, body = pages.page(no, (10, 11), tid)
            if ptype == 10:
                items = item_map(body, d)
                free = d - 2 - 4 * len(items) - sum(size for _, size in items)
                if value != free:
                    raise Damaged("page map value %d, %d bytes free" % (value, free))
            elif value != 0:
                raise Damaged("chain page with page map value %d" % value)
        except Damaged as e:
            print("itemsdamaged", tid, no, str(e).replace(" ", "_"))
        if no not in reached:
            print("unreached", tid, no)


def rows(data, pages_start, psize, pcount, version):
    """Every table's rows, through its metadata file and its page maps."""
    content, records = table_records(data, pages_start, psize, pcount)
    pages = Pages(data, pages_start, psize, pcount)
    n = (psize - 40) * 8 // 18
    for tid, meta, _, pfs in records:
        body, pfsmap = content(meta, 14), content(pfs, 8)
        try:
            if body is None or pfsmap is None:
                raise Damaged("no metadata or page map")
            if not pfsmap:
                continue  # an emptied table keeps an empty page map
            fields = decode_fields(Cursor(body), version)
            (tracked,) = struct.unpack_from("<i", pfsmap, 0)
            entries = []
            for i in range((len(pfsmap) - 4) // 8):
                (pfs_page,) = struct.unpack_from("<i", pfsmap, 4 + 8 * i)
                area = pages.page(pfs_page, (13,), tid)[2]
                last = n - 1 if 4 + 8 * (i + 1) < len(pfsmap) else (tracked - 1) % n
                for j in range(last + 1):
                    (value,) = struct.unpack_from("<H", area, 2 * j)
                    if value != 0xFFFF:
                        entries.append((i * n + j, area[2 * n + j // 4] >> (2 * (j % 4)) & 3, value))
        except Damaged as e:
            print("rowsdamaged", tid, -1, str(e).replace(" ", "_"))
            continue
        table_rows(pages, tid, fields, entries)


def main():
    args = [a for a in sys.argv[1:] if a not in ("--catalogue", "--schema", "--rows")]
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
    if "--schema" in sys.argv and keycheck[260] == 0:
        schema(data, pages_start, psize, pcount, version)
    if "--rows" in sys.argv and keycheck[260] == 0:
        rows(data, pages_start, psize, pcount, version)


if __name__ == "__main__":
    main()
