#!/bin/bash
# Makes the RTF fixtures of the word processor's reader tests with LibreOffice
# Writer (package libreoffice-writer-nogui, not needed by CI): small HTML and
# flat OpenDocument (.fodt, for what HTML cannot say: merged cells, cell
# borders and shading, list labels, tab leaders, headers and footers) sources,
# one per feature, converted to RTF and checked in under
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

# A flat OpenDocument text: $1 styles, $2 automatic styles, $3 master page
# content, $4 body; written to $5.fodt.
fodt() {
  cat > "$work/$5.fodt" <<XML
<?xml version="1.0" encoding="UTF-8"?>
<office:document xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0"
 xmlns:style="urn:oasis:names:tc:opendocument:xmlns:style:1.0" xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0"
 xmlns:table="urn:oasis:names:tc:opendocument:xmlns:table:1.0" xmlns:fo="urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0"
 office:version="1.2" office:mimetype="application/vnd.oasis.opendocument.text">
<office:styles>$1</office:styles>
<office:automatic-styles><style:page-layout style:name="pm1"><style:page-layout-properties fo:page-width="21cm"
 fo:page-height="29.7cm" fo:margin-top="2cm" fo:margin-bottom="2cm" fo:margin-left="2cm" fo:margin-right="2cm"/>
 <style:header-style/><style:footer-style/></style:page-layout>$2</office:automatic-styles>
<office:master-styles><style:master-page style:name="Standard" style:page-layout-name="pm1">$3</style:master-page></office:master-styles>
<office:body><office:text>$4</office:text></office:body></office:document>
XML
}
col() { echo "<style:style style:name=\"$1\" style:family=\"table-column\"><style:table-column-properties style:column-width=\"$2\"/></style:style>"; }
cellstyle() { echo "<style:style style:name=\"$1\" style:family=\"table-cell\"><style:table-cell-properties $2/></style:style>"; }
p() { echo "<text:p>$1</text:p>"; }
td() { echo "<table:table-cell ${2:-}>$(p "$1")</table:table-cell>"; }
tr() { echo "<table:table-row>$*</table:table-row>"; }
cover='<table:covered-table-cell/>'
tablestyle='<style:style style:name="T" style:family="table"><style:table-properties style:width="9cm" table:align="left"/></style:style>'
# Merged cells: a1 over two columns, a3 over two rows, columns 2, 4 and 3 cm.
fodt "" "$tablestyle$(col A 2cm)$(col B 4cm)$(col C 3cm)" "" \
  "<table:table table:name=\"T\" table:style-name=\"T\"><table:table-column table:style-name=\"A\"/><table:table-column table:style-name=\"B\"/><table:table-column table:style-name=\"C\"/>$(tr "$(td a1 'table:number-columns-spanned="2"')$cover$(td c1)")$(tr "$(td a2)$(td b2)$(td c2)")$(tr "$(td a3 'table:number-rows-spanned="2"')$(td b3)$(td c3)")$(tr "$cover$(td b4)$(td c4)")</table:table>$(p after)" merged
# Borders and shading of single cells: only a bottom border, a thick red box, yellow shading.
fodt "" "$tablestyle$(col A 4.5cm)$(col B 4.5cm)$(cellstyle X 'fo:border-bottom="0.5pt solid #000000" fo:border-top="none" fo:border-left="none" fo:border-right="none"')$(cellstyle Y 'fo:border="2.25pt solid #ff0000"')$(cellstyle Z 'fo:background-color="#ffff00" fo:border="0.5pt solid #000000"')$(cellstyle N 'fo:border="none"')" "" \
  "<table:table table:name=\"T\" table:style-name=\"T\"><table:table-column table:style-name=\"A\"/><table:table-column table:style-name=\"B\"/>$(tr "$(td under 'table:style-name="X"')$(td boxed 'table:style-name="Y"')")$(tr "$(td shaded 'table:style-name="Z"')$(td bare 'table:style-name="N"')")</table:table>$(p after)" cells
# List labels: "a)", numbers from 5, en-dash bullets, "(I)".
level() {  # level KIND ATTRIBUTES
  echo "<text:list-level-style-$1 text:level=\"1\" $2><style:list-level-properties text:list-level-position-and-space-mode=\"label-alignment\"><style:list-level-label-alignment text:label-followed-by=\"listtab\" text:list-tab-stop-position=\"1.27cm\" fo:text-indent=\"-0.635cm\" fo:margin-left=\"1.27cm\"/></style:list-level-properties></text:list-level-style-$1>"
}
liststyle() { echo "<text:list-style style:name=\"$1\">$(level "$2" "$3")</text:list-style>"; }
items() { local l=$1; shift; local s=""; for i in "$@"; do s+="<text:list-item>$(p "$i")</text:list-item>"; done; echo "<text:list text:style-name=\"$l\">$s</text:list>"; }
fodt "$(liststyle LA number 'style:num-format="a" style:num-suffix=")"')$(liststyle LF number 'style:num-format="1" style:num-suffix="." text:start-value="5"')$(liststyle LD bullet 'text:bullet-char="–"')$(liststyle LR number 'style:num-format="I" style:num-prefix="(" style:num-suffix=")"')" "" "" \
  "$(items LA 'letter one' 'letter two')$(items LF 'five' 'six')$(items LD 'dash one' 'dash two')$(items LR 'roman one')" labels
# Tab stops with leaders: dots at 5 cm, hyphens right-aligned at 10 cm, none at 12 cm.
fodt '<style:style style:name="P1" style:family="paragraph"><style:paragraph-properties><style:tab-stops><style:tab-stop style:position="5cm" style:leader-style="dotted" style:leader-text="."/><style:tab-stop style:position="10cm" style:type="right" style:leader-style="dash" style:leader-text="-"/><style:tab-stop style:position="12cm"/></style:tab-stops></style:paragraph-properties></style:style>' "" "" \
  '<text:p text:style-name="P1">name<text:tab/>dots<text:tab/>dashes<text:tab/>plain</text:p>' tabs
# Header and footer text, and a soft hyphen in the body.
fodt '<style:style style:name="B" style:family="text"><style:text-properties fo:font-weight="bold"/></style:style>' "" \
  '<style:header><text:p>Header <text:span text:style-name="B">bold</text:span> text</text:p></style:header><style:footer><text:p>Footer text</text:p></style:footer>' \
  "$(p 'body with a soft&#173;hyphen')" headers

for f in "$work"/*.html "$work"/*.fodt; do
  case $f in
    *.html) convert rtf "HTML (StarWriter)" "$f" "$work" ;;
    *) convert rtf "OpenDocument Text Flat XML" "$f" "$work" ;;
  esac
  n=$(basename "${f%.*}")
  cp "$work/$n.rtf" "$out/lo_$n.rtf"
  echo "lo_$n.rtf $(stat -c %s "$out/lo_$n.rtf") bytes"
done
