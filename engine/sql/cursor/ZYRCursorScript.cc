// TZYRLocalCursor, SQL script: the text that recreates a table, its indexes
// and its rows. Every line ends with CR LF.
//
// A script may come from a file of unknown origin and is run as it stands,
// so nothing in it is pasted raw: names are bracketed (a "]" inside doubled)
// unless they are plain words, strings are quoted (a "'" inside doubled),
// and bytes are written as hexadecimal or Base64 literals.
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "engine/base/compression/ZYRCompression.h"
#include "engine/base/runtime/ZYRBitRoutines.h"
#include "engine/base/runtime/ZYRException.h"
#include "engine/base/values/ZYRDataTypes.h"
#include "engine/base/values/ZYRDataTypesDateTime.h"
#include "engine/base/values/ZYRKeywords.h"
#include "engine/base/values/ZYRVariant.h"
#include "engine/sql/cursor/ZYRLocalCursor.h"

namespace kv::engine::sql {

namespace {

const char* const kCRLF = "\r\n";

bool IsPlainName(const std::string& Name) {
  if (Name.empty() || (Name[0] >= '0' && Name[0] <= '9')) return false;
  for (unsigned char c : Name)
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_')) return false;
  return FindKeyword(Name) < 0;
}

// A name as the script writes it.
std::string ScriptName(const std::string& Name, bool Brackets) {
  if (!Brackets && IsPlainName(Name)) return Name;
  std::string out = "[";
  for (char c : Name) {
    out += c;
    if (c == ']') out += ']';
  }
  return out + "]";
}

std::string Quoted(const std::string& Text) {
  std::string out = "'";
  for (char c : Text) {
    out += c;
    if (c == '\'') out += '\'';
  }
  return out + "'";
}

std::string HexBytes(const uint8_t* Data, size_t Size) {
  static const char digits[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(Size * 2);
  for (size_t i = 0; i < Size; ++i) {
    out += digits[Data[i] >> 4];
    out += digits[Data[i] & 15];
  }
  return out;
}

// Lines joined by a comma at the end of every line but the last.
std::string CommaLines(const std::vector<std::string>& Lines) {
  std::string out;
  for (size_t i = 0; i < Lines.size(); ++i) out += Lines[i] + (i + 1 < Lines.size() ? "," : "") + kCRLF;
  return out;
}

const char* ActionText(int Action) {
  switch (Action) {
    case fkaCascade: return "CASCADE";
    case fkaSetNull: return "SET NULL";
    case fkaSetDefault: return "SET DEFAULT";
    case fkaNoAction: return "NO ACTION";
    default: return "";
  }
}

std::string IndexColumn(const TZYRIndexColumn& C, bool Brackets) {
  return ScriptName(C.GetFieldName(), Brackets) + (C.GetDescending() ? " DESC" : "") +
         (C.GetCaseInsensitive() ? " NOCASE" : "");
}

}  // namespace

std::string TZYRLocalCursor::ScriptValue(const TZYRVariant& Value, const TZYRFieldDef& Field) const {
  if (Value.IsNull()) return "NULL";
  const int type = Value.DataType();
  if (IsDateTimeType(type)) {
    const TDateTime x = type == bftDate ? Value.GetAsDate() : type == bftTime ? Value.GetAsTime() : Value.GetAsDateTime();
    const TDateTimeParts p = DecodeDateTime(x);
    char text[96];
    std::snprintf(text, sizeof text, "TODATE('%d/%d/%lld %d:%d:%d:%d','M/D/YYYY H24:N:S:Z')", p.Month, p.Day,
                  static_cast<long long>(p.Year), p.Hour, p.Minute, p.Second, p.MilliSecond);
    return text;
  }
  if (IsStringType(type) || type == bftMemo || type == bftWideMemo) return Quoted(Value.GetAsString());
  if (type == bftBytes || type == bftVarBytes || IsBytesAdvancedType(Field.GetAdvancedType())) {
    // Raw bytes never stand in the text: they go as a hexadecimal literal.
    return "TOBLOB('" + HexBytes(Value.Buffer(), size_t(std::max(Value.DataSize(), 0))) + "',HEX)";
  }
  // Numbers are written with "." whatever the locale: the conversion never follows one.
  return Value.GetAsString();
}

std::string TZYRLocalCursor::ScriptBLOBValue(int32_t FieldNo) {
  if (IsBitSet(FieldNo, GetRecordBuffer().Data())) return "NULL";
  engine::TZYRLocalBLOBStream* in = OpenBLOB(false, FieldNo, TZYRLocalBLOBStream::bmRead);
  std::vector<uint8_t> bytes;
  std::vector<uint8_t> chunk(65536);
  for (int64_t n; (n = in->Read(chunk.data(), int64_t(chunk.size()))) > 0;)
    bytes.insert(bytes.end(), chunk.begin(), chunk.begin() + n);
  CloseBLOB(FieldNo);
  if (bytes.empty()) return "NULL";
  return "TOBLOB ('" + EncodeBLOBLiteral(bytes.data(), int32_t(bytes.size())) + "',MIME64)";
}

std::string TZYRLocalCursor::ScriptFieldDefinition(const TZYRFieldDef& Field, bool Brackets) const {
  std::string out = ScriptName(Field.GetName(), Brackets);
  const int type = Field.GetAdvancedType();
  if (Field.IsAutoInc()) {
    out += "  AUTOINC (" + std::string(AdvancedTypeName(type)) + " INITIALVALUE " +
           std::to_string(Field.GetInitialValue()) + " INCREMENT " + std::to_string(Field.GetIncrement()) + " " +
           (Field.GetMinimumValue() == 0 ? std::string("NOMINVALUE") : "MINVALUE " + std::to_string(Field.GetMinimumValue())) +
           " " +
           (Field.GetMaximumValue() == INT64_MAX ? std::string("NOMAXVALUE")
                                                 : "MAXVALUE " + std::to_string(Field.GetMaximumValue())) +
           " " + (Field.GetCycled() ? "CYCLED" : "NOCYCLED") + ")";
  } else {
    out += " " + std::string(AdvancedTypeName(type));
    if ((type >= aftChar && type <= aftWideVarchar) || IsBytesAdvancedType(type))
      out += " (" + std::to_string(Field.GetSize()) + ")";
  }
  if (IsBLOBAdvancedType(type))
    out += " BLOBBLOCKSIZE " + std::to_string(Field.GetBLOBBlockSize()) + " BLOBCOMPRESSIONALGORITHM " +
           CompressionAlgorithmToName(Field.GetBLOBCompressionAlgorithm()) + " BLOBCOMPRESSIONMODE " +
           std::to_string(Field.GetBLOBCompressionMode());
  if (!Field.GetDefaultValue().IsNull()) out += " DEFAULT " + ScriptValue(Field.GetDefaultValue(), Field);
  const TZYRConstraintDefs& constraints = const_cast<TZYRLocalCursor*>(this)->GetConstraintDefs();
  for (int32_t i = 0; i < constraints.GetCount(); ++i) {
    const TZYRConstraintDef& c = *constraints.GetItem(i);
    if (c.GetKind() != ctNotNull && c.GetKind() != ctCheck) continue;
    if (!SameObjectName(static_cast<const TZYRFieldConstraintDef&>(c).GetFieldName(), Field.GetName())) continue;
    if (c.GetKind() == ctNotNull) {
      out += " NOT NULL";
      continue;
    }
    const auto& range = static_cast<const TZYRConstraintDefCheck&>(c);
    if (!range.GetMinValue().IsNull()) out += " MINVALUE " + ScriptValue(range.GetMinValue(), Field);
    if (!range.GetMaxValue().IsNull()) out += " MAXVALUE " + ScriptValue(range.GetMaxValue(), Field);
  }
  return out;
}

std::string TZYRLocalCursor::ScriptInsert(bool BLOBData, bool Brackets) {
  const TZYRFieldDefs& fields = GetFieldDefs();
  const std::string table = (GetInMemory() ? "MEMORY " : "") + ScriptName(GetTableName(), Brackets);
  std::string columns;
  std::vector<std::string> values;
  bool hasBLOB = false, readBLOB = false;
  for (int32_t i = 0; i < fields.GetCount(); ++i) {
    const TZYRFieldDef& f = *fields.GetItem(i);
    if (IsBLOBType(f.GetBaseType())) {
      hasBLOB = true;
      if (!BLOBData) continue;
      readBLOB = true;
      values.push_back("\t" + ScriptBLOBValue(i));
      continue;
    }
    if (!columns.empty()) columns += ", ";
    columns += ScriptName(f.GetName(), Brackets);
    TZYRVariant v;
    GetFieldValue(v, i, true, true);
    values.push_back("\t" + ScriptValue(v, f));
  }
  if (readBLOB) FreeBLOBs(false);
  std::string out = "INSERT INTO " + table + " " + (hasBLOB && !BLOBData ? "(" + columns + ") " : "") + "VALUES (" + kCRLF;
  std::string body = CommaLines(values);
  return out + body + ");" + kCRLF;
}

void TZYRLocalCursor::GenerateSQLScript(bool CreateTable, bool DropTable, bool Indexes, bool DropIndexes, bool Data,
                                        bool BLOBData, bool Brackets, std::string& Script) {
  Script.clear();
  const std::string table = (GetInMemory() ? "MEMORY " : "") + ScriptName(GetTableName(), Brackets);
  TZYRIndexDefs indexes;
  if (CreateTable || Indexes) indexes.Assign(GetIndexDefs());
  if (CreateTable) {
    if (DropTable) Script += "DROP TABLE " + table + " CASCADE;" + kCRLF;
    Script += "CREATE TABLE " + table + " (" + kCRLF;
    std::vector<std::string> lines;
    const TZYRFieldDefs& fields = GetFieldDefs();
    for (int32_t i = 0; i < fields.GetCount(); ++i) lines.push_back("\t" + ScriptFieldDefinition(*fields.GetItem(i), Brackets));
    for (int32_t i = 0; i < indexes.GetCount(); ++i) {
      const TZYRIndexDef& ix = *indexes.GetItem(i);
      if (!ix.GetPrimary()) continue;
      std::string cols;
      for (int32_t c = 0; c < ix.GetColumnCount(); ++c) cols += (c ? ", " : "") + IndexColumn(ix.GetColumn(c), Brackets);
      lines.push_back("\tPRIMARY KEY " + ScriptName(ix.GetName(), Brackets) + " (" + cols + ")");
    }
    const TZYRConstraintDefs& constraints = GetConstraintDefs();
    for (int32_t i = 0; i < constraints.GetCount(); ++i) {
      if (constraints.GetItem(i)->GetKind() != ctForeignKey) continue;
      const auto& fk = static_cast<const TZYRConstraintDefForeignKey&>(*constraints.GetItem(i));
      std::string cols;
      for (int32_t c = 0; c < fk.GetColumns().GetCount(); ++c)
        cols += (c ? ", " : "") + ScriptName(fk.GetColumns().GetColumn(c).FieldName, Brackets);
      std::string line = "\tFOREIGN KEY " + ScriptName(fk.GetName(), Brackets) + " (" + cols + ") REFERENCES " +
                         ScriptName(fk.GetReference(1).Name, Brackets) + " ";
      if (fk.GetMatch() == fkmFull) line += "MATCH FULL ";
      if (fk.GetMatch() == fkmPartial) line += "MATCH PARTIAL ";
      // An action that was never given is left out: "ON UPDATE" with
      // nothing after it would not parse.
      if (*ActionText(fk.GetOnDelete())) line += std::string("ON DELETE ") + ActionText(fk.GetOnDelete()) + " ";
      if (*ActionText(fk.GetOnUpdate())) line += std::string("ON UPDATE ") + ActionText(fk.GetOnUpdate()) + " ";
      lines.push_back(line);
    }
    Script += CommaLines(lines) + ");" + kCRLF;
  }
  if (Indexes) {
    for (int32_t i = 0; i < indexes.GetCount(); ++i) {
      const TZYRIndexDef& ix = *indexes.GetItem(i);
      if (ix.GetPrimary()) continue;
      const std::string name = ScriptName(ix.GetName(), Brackets);
      if (DropIndexes) Script += "DROP INDEX IF EXISTS " + table + "." + name + ";" + kCRLF;
      Script += std::string("CREATE ") + (ix.GetUnique() ? "UNIQUE " : "") + "INDEX " + name + " ON " + table + " (" + kCRLF;
      std::vector<std::string> cols;
      for (int32_t c = 0; c < ix.GetColumnCount(); ++c) cols.push_back("\t" + IndexColumn(ix.GetColumn(c), Brackets));
      Script += CommaLines(cols) + ");" + kCRLF;
    }
  }
  if (!Data) return;

  // The rows are read with a buffer and position of their own; the cursor's
  // come back afterwards, also on failure.
  FreeBLOBs(false);
  struct TRestore {
    TZYRLocalCursor& Cursor;
    std::unique_ptr<TZYRCursorPosition> Position;
    TZYRMemoryBlock Buffer;
    ~TRestore() {
      try {
        Cursor.FreeBLOBs(false);
      } catch (...) {
      }
      Cursor.GetRecordBuffer() = std::move(Buffer);
      Cursor.RestorePosition(*Position);
    }
  } restore{*this, SavePosition(), std::move(GetRecordBuffer())};
  GetRecordBuffer() = AllocRecordBuffer();
  SetToBegin();
  while (GetNextRecord(gmNext) == grOK) Script += ScriptInsert(BLOBData, Brackets);
}

}  // namespace kv::engine::sql
