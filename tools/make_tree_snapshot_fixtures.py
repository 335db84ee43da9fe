#!/usr/bin/python3
"""Makes the tree snapshot fixtures of tests/platform/ui/tree/data once.

Written from the snapshot stream's byte rules alone, apart from the program's
codec: a count of top-level items, then per item (pre-order) a 32-bit size S =
39 + n, the first S bytes of a zeroed 294-byte record, the identifier and the
type name bytes. The trees are those the test builds by name.
Run:  /usr/bin/python3 tools/make_tree_snapshot_fixtures.py
"""
import os
import struct

OUT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "platform", "ui",
                   "tree", "data")


def node(caption, ident="", type_name="", image=0, expanded=False, children=()):
    return dict(caption=caption, ident=ident, type_name=type_name, image=image,
                expanded=expanded, children=list(children))


def caption_bytes(text):
    """The caption as UTF-8, cut to 255 bytes without splitting a character."""
    out = b""
    for ch in text:
        b = ch.encode("utf-8")
        if len(out) + len(b) > 255:
            break
        out += b
    return out


def block(n):
    cap = caption_bytes(n["caption"])
    ident = n["ident"].encode("utf-8")
    tname = n["type_name"].encode("utf-8")
    rec = bytearray(294)
    struct.pack_into("<iiii", rec, 0, n["image"], n["image"], -1, -1)
    rec[16] = 0  # no check box
    rec[17] = 0  # not checked
    rec[18] = 1 if n["expanded"] else 0
    struct.pack_into("<iiiii", rec, 22, 0, len(ident), len(tname), len(n["children"]), 0)
    rec[38] = len(cap)
    rec[39:39 + len(cap)] = cap
    size = 39 + len(cap)
    out = struct.pack("<i", size) + bytes(rec[:size]) + ident + tname
    for c in n["children"]:
        out += block(c)
    return out


def snapshot(roots):
    out = struct.pack("<i", len(roots))
    for r in roots:
        out += block(r)
    return out


CASES = {
    "empty": [],
    "second": [node("Second", image=8)],
    "long_caption": [node("x" * 300)],
    # 254 ASCII bytes and a two-byte letter: the letter does not fit whole.
    "cut_multibyte": [node("a" * 254 + "\u00e9b")],
    "nested": [
        node("Home", ident="1", type_name="Root", image=1, expanded=True, children=[
            node("Letters", ident="2", type_name="Document", image=2),
            node("Accounts", ident="3", type_name="SpreadSheet", image=3, expanded=True, children=[
                node("2025", ident="12", type_name="Files", image=4),
            ]),
        ]),
        node("Fotos \u00fcber alles", ident="40", type_name="Pictures", image=7),
        node("New", image=8),
    ],
}


def main():
    os.makedirs(OUT, exist_ok=True)
    for name, roots in CASES.items():
        with open(os.path.join(OUT, name + ".snapshot"), "wb") as f:
            f.write(snapshot(roots))


if __name__ == "__main__":
    main()
