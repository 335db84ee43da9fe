// A collection with its archive for the files tests: a node of type Files,
// host files of the kinds a user attaches, and their SHA-256.
#pragma once

#include <QByteArray>
#include <QCryptographicHash>
#include <QFile>
#include <QString>
#include <memory>
#include <string>

#include "archive/KBXFileStream.h"
#include "archive/Parcelon.h"
#include "tests/organizer/data/DataFormTestSupport.h"

namespace kv::organizer::files::test {

inline QByteArray Sha256(const QByteArray& Bytes) { return QCryptographicHash::hash(Bytes, QCryptographicHash::Sha256); }

inline QByteArray ReadHost(const QString& Name) {
  QFile f(Name);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

inline void WriteHost(const QString& Name, const QByteArray& Bytes) {
  QFile f(Name);
  if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) throw std::runtime_error("cannot write test file");
  f.write(Bytes);
}

// Pseudo-random bytes that compress poorly.
inline QByteArray Noise(qsizetype Size, uint32_t Seed = 7) {
  QByteArray b(Size, Qt::Uninitialized);
  uint32_t x = Seed;
  for (qsizetype i = 0; i < Size; ++i) {
    x = x * 1664525u + 1013904223u;
    b[i] = char(x >> 24);
  }
  return b;
}

struct TFilesCollection : kv::organizer::test::TCollection {
  std::string ArchiveFile = Dir.File("notes.kbx");
  std::unique_ptr<kv::archive::TParcelon> Archive;
  int64_t Node = -1;  // a node of type Files

  TFilesCollection() {
    Archive = std::make_unique<kv::archive::TParcelon>(ArchiveFile, kv::archive::TParcelon::kModeCreate, "", "", "", 0);
    Exec("INSERT INTO NodeData (Nodetype) VALUES ('Files')");
    Node = std::stoll(Rows("SELECT NodeID FROM NodeData").back());
    Form->TblFiles.Refresh();
  }

  QString Host(const std::string& Name) const { return QString::fromStdString(Dir.File(Name)); }

  // The stored file's bytes; empty when there is none.
  QByteArray Stored(const std::string& Path) {
    if (!Archive->FileExists(Path)) return {};
    kv::archive::TKBXFileStream s(Archive.get(), Path, kv::archive::TParcelon::kModeReadOnly);
    std::vector<uint8_t> out;
    s.SaveToMemory(out);
    return QByteArray(reinterpret_cast<const char*>(out.data()), qsizetype(out.size()));
  }

  // The names in the node's archive folder, sorted.
  std::vector<std::string> StoredNames() {
    std::vector<std::string> names;
    kv::archive::TKBXSearchRec rec;
    const std::string folder = "\\" + std::to_string(Node) + "\\";
    for (int32_t r = Archive->FindFirst(folder + "*", 0, rec); r == 0; r = Archive->FindNext(rec))
      names.push_back(rec.Name);
    Archive->FindClose(rec);
    std::sort(names.begin(), names.end());
    return names;
  }
};

}  // namespace kv::organizer::files::test
