#!/usr/bin/env python3
"""Writes golden sheet files for the sheet grid's tests, straight from the
format's byte table and independent of the C++ codec:

  line 1: "<cols>,<rows>"; one "cw <col>,<width>" line per column; one
  "<col>,<row>,<text>" line per non-empty cell, row by row, column by column;
  lines end with CR LF; in a cell's text CR is written as byte 9, LF as byte 8.

Each case gives <name>.grid (the bytes) and <name>.json (what a reader must
find: counts, widths, cells, and whether writing the sheet back must give the
same bytes). Run: python3 tools/sheet_grid_golden.py tests/platform/ui/sheetgrid/data
"""
import json
import os
import sys


def write_sheet(cols, rows, widths, cells, extra_lines=()):
    """cells: {(col, row): text}. extra_lines: raw byte lines appended after
    the regular ones (cells outside the sheet, widths outside it)."""
    out = bytearray()
    out += b"%d,%d\r\n" % (cols, rows)
    for c in range(cols):
        out += b"cw %d,%d\r\n" % (c, widths[c])
    for r in range(rows):
        for c in range(cols):
            text = cells.get((c, r), "")
            if not text:
                continue
            raw = text.encode("utf-8").replace(b"\r", b"\x09").replace(b"\n", b"\x08")
            out += b"%d,%d," % (c, r) + raw + b"\r\n"
    for line in extra_lines:
        out += line + b"\r\n"
    return bytes(out)


def case(folder, name, cols, rows, widths, cells, expect=None, extra_lines=(), raw=None, roundtrip=True):
    data = raw if raw is not None else write_sheet(cols, rows, widths, cells, extra_lines)
    with open(os.path.join(folder, name + ".grid"), "wb") as f:
        f.write(data)
    want = expect if expect is not None else cells
    meta = {
        "cols": cols,
        "rows": rows,
        "widths": widths,
        "cells": [[c, r, t] for (c, r), t in sorted(want.items(), key=lambda k: (k[0][1], k[0][0]))],
        "roundtrip": roundtrip,
    }
    with open(os.path.join(folder, name + ".json"), "w", encoding="utf-8") as f:
        json.dump(meta, f, ensure_ascii=False, separators=(",", ":"))


def main(folder):
    os.makedirs(folder, exist_ok=True)
    # Fixed row and column as data, commas, multi-line cells (CR LF and LF),
    # non-ASCII text, a cell with a tab but no line break.
    cells = {
        (1, 0): "Name", (2, 0): "Note", (0, 1): "1", (0, 2): "2", (0, 3): "3",
        (1, 1): "a,b,,c", (2, 1): "line one\r\nline two",
        (1, 2): "x\ny\n", (2, 2): "naïve €uro ✓",
        (1, 3): "tab\there", (2, 3): ",",
    }
    case(folder, "basic", 3, 4, [25, 64, 120], cells)

    # Widths and cells outside the sheet are skipped; negative indexes too.
    case(folder, "outside", 2, 2, [30, 40], {(1, 1): "kept"},
         extra_lines=[b"cw 7,99", b"cw -1,5", b"5,0,gone", b"0,9,gone", b"-1,1,gone", b"1,-1,gone"],
         roundtrip=False)

    # Text from an 8-bit program (Windows-1252) reads as it was meant.
    raw = (b"2,1\r\ncw 0,64\r\ncw 1,64\r\n0,0," + "café € –dash".encode("cp1252") + b"\r\n1,0,"
           + "é\nè".encode("cp1252").replace(b"\n", b"\x08") + b"\r\n")
    case(folder, "cp1252", 2, 1, [64, 64], {(0, 0): "café € –dash", (1, 0): "é\nè"}, raw=raw, roundtrip=False)

    # A sheet as designed, 150 by 500, sparsely filled.
    big = {}
    for r in range(500):
        for c in range(150):
            if (c * 7 + r * 13) % 41 == 0:
                big[(c, r)] = "r%dc%d%s" % (r, c, "\nnext" if (c + r) % 5 == 0 else "")
    case(folder, "large", 150, 500, [25] + [64 + (c % 9) for c in range(1, 150)], big)


if __name__ == "__main__":
    main(sys.argv[1] if len(sys.argv) > 1 else "tests/platform/ui/sheetgrid/data")
