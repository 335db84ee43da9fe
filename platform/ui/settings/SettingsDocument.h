// TSettingsDocument: the text of a settings (INI) file held as its lines, in
// file order, so that a change touches only the line it is about.
//
// The file's rules, kept by every reader and writer of it:
// - "[name]" starts a section; lines before the first one belong to none.
// - A line beginning with ";" or "#", and a blank line, is a comment: kept,
//   never a pair. Any other line of a section is a pair, split at its first
//   "="; a line without one is a key with an empty value.
// - No quoting and no escaping: a value is the text after the first "=".
//   Names and values are read with the white space around them removed, and
//   names compare without regard to letter case.
// - UTF-8 text; CRLF and LF line ends are read, and every line not changed
//   is written back byte for byte (its own line end included). New lines end
//   as the file's first line does (LF in a new file).
// - A section or key that occurs twice: the first one is read and written.
// - A line end can never be written into a name or a value (it would make new
//   lines of the file): such a write is refused.
#pragma once

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <optional>
#include <vector>

namespace kv::ui::settings {

// One pair of a section, as read.
struct TSettingsPair {
  QString Key;
  QString Value;
  bool operator==(const TSettingsPair&) const = default;
};

class TSettingsDocument {
 public:
  // Any bytes are accepted (a byte-order mark at the start is kept aside).
  static TSettingsDocument Parse(const QByteArray& Bytes);
  QByteArray Serialize() const;

  // The pairs of the first section of that name, in file order; empty when
  // the section is missing or has no pairs.
  std::vector<TSettingsPair> ReadSection(const QString& Section) const;
  // The value of the first line of Key in the section.
  std::optional<QString> ReadString(const QString& Section, const QString& Key) const;

  // Writes the value into the first line of Key in place; a missing key is
  // appended after the section's last pair, a missing section at the end of
  // the file. Throws ESettingsError for a name or value the file cannot hold.
  void WriteString(const QString& Section, const QString& Key, const QString& Value);
  // Removes every section of that name with all its lines.
  void EraseSection(const QString& Section);

 private:
  enum class TLineKind : uint8_t { lkOther, lkHeader, lkPair };
  enum class TLineEnd : uint8_t { leNone, leLF, leCRLF };  // leNone: last line without an end
  // One line; a pair's key and value are read from its bytes when asked for,
  // so reading a file costs one allocation a line.
  struct TLine {
    QByteArray Raw;  // the bytes of the line without its end
    TLineEnd End = TLineEnd::leNone;
    TLineKind Kind = TLineKind::lkOther;
    qsizetype NameBegin = 0, NameEnd = 0;    // header: the section name; pair: the key (trimmed)
    qsizetype ValueBegin = 0, ValueEnd = 0;  // pair: the value (trimmed)
    QString Name() const { return QString::fromUtf8(Raw.constData() + NameBegin, NameEnd - NameBegin); }
    QString Value() const { return QString::fromUtf8(Raw.constData() + ValueBegin, ValueEnd - ValueBegin); }
  };
  static TLine MakeLine(QByteArray Raw, TLineEnd End);
  // Whether line I is a header or pair named Name.
  bool IsNamed(size_t I, TLineKind Kind, const QString& Name) const;
  // Index of the first header of Section, or -1.
  int FindSection(const QString& Section) const;
  // One past the section's last line (the next header or the end).
  int SectionEnd(int Header) const;
  // Inserts a new line at At, giving the line before it an end if it had none.
  void InsertLine(int At, const QByteArray& Raw);

  QByteArray FBom;           // byte-order mark found at the start, written back
  std::vector<TLine> FLines;  // every line in file order
};

}  // namespace kv::ui::settings
