#!/bin/bash
# Makes the RTF fixtures of the word processor's reader tests with LibreOffice
# Writer (package libreoffice-writer-nogui, not needed by CI): small HTML
# sources, one per feature, converted to RTF and checked in under
# tests/platform/ui/wordprocessor/data/ as lo_<name>.rtf.
#   bash tools/make_wordprocessor_fixtures.sh            # regenerate the fixtures
#   bash tools/make_wordprocessor_fixtures.sh back F.rtf  # F (our output) to PDF beside it, for a check by hand
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
out=$top/tests/platform/ui/wordprocessor/data
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
convert() {  # convert FORMAT FILTER FILE OUTDIR
  HOME=$work soffice --headless --norestore --infilter="$2" --convert-to "$1" --outdir "$4" "$3" >/dev/null 2>&1
}
if [[ ${1:-} == back ]]; then
  convert pdf "Rich Text Format" "$2" "$(dirname "$2")"
  exit 0
fi

# A 4x2 PNG (red left half, blue right half). JPEG pictures are left to the
# round-trip tests: Writer's HTML import drops data: JPEGs.
png=$(python3 - <<'PY'
import base64, struct, zlib
raw = b''.join(b'\x00' + (b'\xff\x00\x00' * 2) + (b'\x00\x00\xff' * 2) for _ in range(2))
def chunk(t, d): return struct.pack('>I', len(d)) + t + d + struct.pack('>I', zlib.crc32(t + d) & 0xffffffff)
print(base64.b64encode(b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', struct.pack('>IIBBBBB', 4, 2, 8, 2, 0, 0, 0))
                       + chunk(b'IDAT', zlib.compress(raw)) + chunk(b'IEND', b'')).decode())
PY
)

page() { printf '<!DOCTYPE html><html><head><meta charset="utf-8"></head><body>%s</body></html>\n' "$1" > "$work/$2.html"; }
page '<p>plain <b>bold</b> <i>italic</i> <u>under</u> <s>strike</s> <span style="font-size:20pt">big</span> <span style="font-family:DejaVu Serif">serif</span> <span style="color:#ff0000">red</span> <span style="background:#ffff00">marked</span> x<sup>up</sup> y<sub>down</sub></p>' formats
page '<p style="text-align:center">centred</p><p style="text-align:right">right</p><p style="text-align:justify">justified</p><p style="margin-left:2cm; text-indent:-1cm; margin-top:12pt; margin-bottom:6pt">indented</p>' paragraphs
page '<ul><li>disc one</li><li>disc two</li></ul><ol><li>number one</li><li>number two</li></ol><ol type="a"><li>letter one</li></ol><ol type="I"><li>roman one</li></ol>' lists
page '<table border="1" cellpadding="4"><tr><td width="100">a1</td><td width="200">b1</td></tr><tr><td>a2</td><td><p>b2 first</p><p>b2 second</p></td></tr></table><p>after</p>' tables
page '<p>see <a href="https://example.org/page">the site</a> now</p>' links
page "<p>png <img src=\"data:image/png;base64,$png\" width=\"40\" height=\"20\"></p>" pictures
page '<p>café € Ж 中 “quoted” — dash</p><p>Привет мир</p>' unicode

for f in "$work"/*.html; do
  convert rtf "HTML (StarWriter)" "$f" "$work"
  n=$(basename "$f" .html)
  cp "$work/$n.rtf" "$out/lo_$n.rtf"
  echo "lo_$n.rtf $(stat -c %s "$out/lo_$n.rtf") bytes"
done
