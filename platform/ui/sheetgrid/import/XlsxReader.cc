/*
 * Turns the bytes of an .xlsx package into a table of cell texts. ReadXlsx takes the parts in the
 * order they depend on each other: the workbook gives the first sheet's relationship and the date
 * system, the relationships lead to that sheet's part, and the shared strings and cell styles must
 * be at hand before the sheet's cells can be decoded. TPackage hands out the bytes of one part at
 * a time; a missing part is refused only for the workbook and the sheet. Damage is reported by
 * throwing through Corrupt, so no partly filled table is returned.
 */
#include "platform/ui/sheetgrid/import/XlsxReader.h"

#include <zip.h>

#include <QHash>
#include <QSet>
#include <QXmlStreamReader>
#include <memory>
#include <optional>
#include <vector>

#include "platform/ui/sheetgrid/codec/SheetError.h"

namespace kv::ui::grid {

namespace {

[[noreturn]] void Corrupt(const QString& Name) {
  throw ESheetError("File contains no data or corrupt file " + Name);
}

// Drops any changes instead of writing them out as zip_close does.
struct TZipCloser {
  void operator()(zip_t* Z) const { zip_discard(Z); }
};
struct TZipFileCloser {
  void operator()(zip_file_t* F) const { zip_fclose(F); }
};

// The package, opened read-only from memory.
class TPackage {
 public:
  TPackage(const QByteArray& Bytes, const QString& Name) : FName(Name) {
    zip_error_t Err;
    zip_error_init(&Err);
    // The 0 means libzip neither copies nor frees the buffer, so Bytes must stay alive and
    // unchanged as long as the package is in use.
    zip_source_t* Src = zip_source_buffer_create(Bytes.constData(), static_cast<zip_uint64_t>(Bytes.size()), 0, &Err);
    if (!Src) Corrupt(Name);
    FZip.reset(zip_open_from_source(Src, ZIP_RDONLY | ZIP_CHECKCONS, &Err));
    zip_error_fini(&Err);
    if (!FZip) {
      // The archive takes over the source only when opening succeeds; after a failure it still has
      // to be freed here.
      zip_source_free(Src);
      Corrupt(Name);
    }
  }

  // The part's bytes; nullopt when the package has no such part.
  std::optional<QByteArray> Read(const QString& PartName) const {
    const QByteArray Key = PartName.toUtf8();
    const zip_int64_t Index = zip_name_locate(FZip.get(), Key.constData(), ZIP_FL_NOCASE);
    if (Index < 0) return std::nullopt;
    std::unique_ptr<zip_file_t, TZipFileCloser> F(zip_fopen_index(FZip.get(), static_cast<zip_uint64_t>(Index), 0));
    if (!F) Corrupt(FName);
    QByteArray Out;
    char Buf[65536];
    for (;;) {
      const zip_int64_t N = zip_fread(F.get(), Buf, sizeof Buf);
      if (N < 0) Corrupt(FName);  // damaged data or a CRC that does not match
      if (N == 0) break;
      // Counts the bytes really unpacked, before they are appended, so the size stated in the
      // archive is not relied on. Exactly kMaxXlsxPartSize bytes pass, one more is refused.
      if (Out.size() + N > kMaxXlsxPartSize) Corrupt(FName);
      Out.append(Buf, static_cast<qsizetype>(N));
    }
    return Out;
  }

 private:
  QString FName;
  std::unique_ptr<zip_t, TZipCloser> FZip;
};

// A part name as a target relative to Base's folder ("xl/workbook.xml" +
// "worksheets/sheet1.xml"), or absolute when it starts with "/".
QString ResolveTarget(const QString& Base, const QString& Target) {
  // The result has no leading slash, as names inside the package have none: "/xl/a.xml" gives
  // "xl/a.xml", and "../a.xml" from "xl/workbook.xml" gives "a.xml". A ".." at the root is
  // ignored.
  QStringList Parts;
  if (!Target.startsWith('/')) {
    Parts = Base.split('/');
    Parts.removeLast();
  }
  for (const QString& P : Target.split('/', Qt::SkipEmptyParts)) {
    if (P == "..") {
      if (!Parts.isEmpty()) Parts.removeLast();
    } else if (P != ".") {
      Parts << P;
    }
  }
  return Parts.join('/');
}

// Reads the text of the current element up to its end, including nested
// runs (<r><t>..</t></r>) and skipping phonetic hints (<rPh>).
QString ReadRichText(QXmlStreamReader& X) {
  // Depth starts at 1 for the element the reader already stands on. SkipDepth holds the depth of
  // an open <rPh>, or 0: in <si><t>A</t><rPh><t>B</t></rPh></si> it is 2 from <rPh> to its end
  // tag, so only "A" is kept. Broken XML also ends the loop, with partial text, so callers must
  // run CheckXml afterwards.
  QString Text;
  int Depth = 1, SkipDepth = 0;
  while (Depth > 0 && !X.atEnd()) {
    X.readNext();
    if (X.isStartElement()) {
      Depth++;
      if (!SkipDepth && X.name() == u"rPh") SkipDepth = Depth;
    } else if (X.isEndElement()) {
      if (SkipDepth == Depth) SkipDepth = 0;
      Depth--;
    } else if (X.isCharacters() && !SkipDepth) {
      Text += X.text();
    }
  }
  return Text;
}

// A cell reference's column and row from 0 ("B3" -> 1, 2); false when malformed
// or past the bounds.
bool ParseCellRef(QStringView Ref, int& Col, int& Row) {
  // Letters count in base 26 with A as 1, so "AB" is 1 * 26 + 2 = 28 and Col becomes 27. Testing
  // the bounds after each character keeps long input from overflowing. Col and Row are written
  // only on success.
  qsizetype I = 0;
  qint64 C = 0, R = 0;
  while (I < Ref.size() && Ref[I].isLetter() && Ref[I].unicode() < 128) {
    C = C * 26 + (Ref[I].toUpper().unicode() - 'A' + 1);
    if (C > kMaxColCount) return false;
    I++;
  }
  if (I == 0 || I == Ref.size()) return false;
  for (; I < Ref.size(); I++) {
    if (!Ref[I].isDigit() || Ref[I].unicode() >= 128) return false;
    R = R * 10 + (Ref[I].unicode() - '0');
    if (R > kMaxRowCount) return false;
  }
  if (R == 0) return false;
  Col = static_cast<int>(C - 1);
  Row = static_cast<int>(R - 1);
  return true;
}

// atEnd() is true after an error as well as at the real end, so the parsing loops need this test
// to tell the two apart.
void CheckXml(const QXmlStreamReader& X, const QString& Name) {
  if (X.hasError()) Corrupt(Name);
}

}  // namespace

TImportedTable ReadXlsx(const QByteArray& Bytes, const QString& Name) {
  const TPackage Package(Bytes, Name);

  // The workbook: the first sheet's relationship and the date system.
  const QString WorkbookPart = "xl/workbook.xml";
  const auto Workbook = Package.Read(WorkbookPart);
  if (!Workbook) Corrupt(Name);
  QString SheetRel;
  bool Date1904 = false;
  {
    QXmlStreamReader X(*Workbook);
    while (!X.atEnd()) {
      X.readNext();
      if (!X.isStartElement()) continue;
      if (X.name() == u"workbookPr") {
        const auto V = X.attributes().value("date1904");
        Date1904 = V == u"1" || V == u"true";
      } else if (X.name() == u"sheet" && SheetRel.isEmpty()) {
        // name() leaves out the namespace prefix, so "r:id" is found whatever prefix the file
        // uses, and "sheetId" does not match.
        for (const QXmlStreamAttribute& A : X.attributes())
          if (A.name() == u"id") SheetRel = A.value().toString();
      }
    }
    CheckXml(X, Name);
  }

  // The first sheet's part, through the workbook's relationships.
  QString SheetPart = "xl/worksheets/sheet1.xml";
  // Without a relationships part or a matching entry, the conventional sheet1.xml stays in force.
  if (const auto Rels = Package.Read("xl/_rels/workbook.xml.rels"); Rels && !SheetRel.isEmpty()) {
    QXmlStreamReader X(*Rels);
    while (!X.atEnd()) {
      X.readNext();
      if (X.isStartElement() && X.name() == u"Relationship" && X.attributes().value("Id") == SheetRel)
        SheetPart = ResolveTarget(WorkbookPart, X.attributes().value("Target").toString());
    }
    CheckXml(X, Name);
  }

  // Shared strings.
  std::vector<QString> Strings;
  // Cells refer to strings by position, so an empty <si> must add an entry too. Without this part
  // the list is empty and a cell of type "s" is refused.
  if (const auto Sst = Package.Read("xl/sharedStrings.xml")) {
    QXmlStreamReader X(*Sst);
    while (!X.atEnd()) {
      X.readNext();
      if (X.isStartElement() && X.name() == u"si") Strings.push_back(ReadRichText(X));
    }
    CheckXml(X, Name);
  }

  // Styles: which cell formats show dates or times.
  std::vector<std::optional<TDateKind>> StyleKinds;
  // A cell's "s" attribute counts the <xf> entries of <cellXfs> only; <cellStyleXfs> holds <xf>
  // entries too, and taking those in would shift the indexes. Custom formats are looked up as each
  // <xf> is met, so they have to come earlier in the part, and they take precedence over the
  // built-in kind of the same id.
  if (const auto Styles = Package.Read("xl/styles.xml")) {
    QHash<int, std::optional<TDateKind>> Custom;
    QXmlStreamReader X(*Styles);
    bool InCellXfs = false;
    while (!X.atEnd()) {
      X.readNext();
      if (X.isStartElement()) {
        if (X.name() == u"numFmt")
          Custom[X.attributes().value("numFmtId").toInt()] = CustomDateKind(X.attributes().value("formatCode").toString());
        else if (X.name() == u"cellXfs")
          InCellXfs = true;
        else if (InCellXfs && X.name() == u"xf") {
          const int Id = X.attributes().value("numFmtId").toInt();
          StyleKinds.push_back(Custom.contains(Id) ? Custom[Id] : BuiltinDateKind(Id));
        }
      } else if (X.isEndElement() && X.name() == u"cellXfs") {
        InCellXfs = false;
      }
    }
    CheckXml(X, Name);
  }

  const auto Sheet = Package.Read(SheetPart);
  if (!Sheet) Corrupt(Name);
  TImportedTable Table;
  QXmlStreamReader X(*Sheet);
  // Both are positions from 0 of the last row and cell seen; -1 stands before the first, so the
  // next unnumbered one lands on 0.
  int Row = -1, Col = -1;
  while (!X.atEnd()) {
    X.readNext();
    if (!X.isStartElement()) continue;
    if (X.name() == u"row") {
      const auto R = X.attributes().value("r");
      bool Ok = false;
      const int N = R.toInt(&Ok);
      if (!R.isEmpty() && (!Ok || N < 1 || N > kMaxRowCount)) Corrupt(Name);
      // A row without "r" follows the previous one: after r="5" (Row 4) it gets Row 5.
      Row = R.isEmpty() ? Row + 1 : N - 1;
      Col = -1;
      continue;
    }
    if (X.name() != u"c") continue;
    const QXmlStreamAttributes A = X.attributes();
    const auto Ref = A.value("r");
    // A cell without a reference goes right of the previous one, so after "C2" it takes column 3,
    // counted from 0. A given reference overrides the row of the enclosing <row>.
    if (Ref.isEmpty()) {
      Col++;
    } else if (int RefRow; !ParseCellRef(Ref, Col, RefRow)) {
      Corrupt(Name);
    } else {
      Row = RefRow;
    }
    if (Row < 0) Row = 0;
    const QString Type = A.value("t").toString();
    // A missing "s" reads as 0, which selects the first cell format.
    const int Style = A.value("s").toInt();
    QString Value, Inline;
    bool HasInline = false;
    // The cell's children: <v>, <is> and <f> (whose text is not shown).
    while (X.readNextStartElement()) {
      // Each branch must leave the reader on the child's end tag, or readNextStartElement would
      // descend into the child instead of stopping at the end of the cell.
      if (X.name() == u"v") Value = X.readElementText(QXmlStreamReader::SkipChildElements);
      else if (X.name() == u"is") Inline = ReadRichText(X), HasInline = true;
      else X.skipCurrentElement();
    }
    // Broken XML ends the loop above just as the cell's end does, so this comes before the value
    // is used.
    CheckXml(X, Name);
    QString Text;
    if (Type == u"s") {
      bool Ok = false;
      const qint64 Index = Value.toLongLong(&Ok);
      // With three shared strings only 0 to 2 are accepted; an empty or non-numeric index is
      // refused as well.
      if (!Ok || Index < 0 || Index >= static_cast<qint64>(Strings.size())) Corrupt(Name);
      Text = Strings[static_cast<size_t>(Index)];
    } else if (Type == u"inlineStr") {
      Text = HasInline ? Inline : Value;
    } else if (Type == u"str" || Type == u"e") {
      Text = Value;
    } else if (Type == u"b") {
      Text = Value.isEmpty() ? QString() : Value == u"0" ? QString("FALSE") : QString("TRUE");
    } else if (!Value.isEmpty()) {
      // Reached for a missing type, "n" and types not named above. Text that is not a number, such
      // as "2024-01-05", is kept as it stands. A style outside the list, or one without a date
      // kind, gives a plain number.
      bool Ok = false;
      const double D = Value.toDouble(&Ok);
      if (!Ok) Text = Value;
      else if (Style >= 0 && Style < static_cast<int>(StyleKinds.size()) && StyleKinds[Style])
        Text = FormatDateSerial(D, *StyleKinds[Style], Date1904);
      else
        Text = FormatImportedNumber(D);
    }
    Table.Set(Row, Col, Text, Name);
  }
  CheckXml(X, Name);
  return Table;
}

}  // namespace kv::ui::grid
