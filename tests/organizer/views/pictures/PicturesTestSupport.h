// Shared by the pictures view's tests: sample picture files of every kind
// the view is tested with (taken from the picture readers' fixtures), a
// damaged picture and a file of another kind, and an independent reader of
// pictures: Pillow when python3-pil is installed, else our own decoders.
#pragma once

#include <gtest/gtest.h>

#include <QByteArray>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QString>
#include <cmath>
#include <string>
#include <vector>

#include "archive/KBXFileStream.h"
#include "archive/Parcelon.h"
#include "platform/ui/pictures/imaging/PictureLoader.h"
#include "tests/support/TempDir.h"

namespace kv::organizer::pictures::testing {

inline QString FixturePath(const char* Name) {
  return QString(KV_SOURCE_DIR) + QStringLiteral("/tests/platform/ui/pictures/data/") + QLatin1String(Name);
}

inline QByteArray ReadAll(const QString& Path) {
  QFile f(Path);
  if (!f.open(QIODevice::ReadOnly)) ADD_FAILURE() << "cannot read " << Path.toStdString();
  return f.readAll();
}

inline void WriteAll(const QString& Path, const QByteArray& Bytes) {
  QFile f(Path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate)) << Path.toStdString();
  ASSERT_EQ(f.write(Bytes), Bytes.size());
}

// One sample file: its name in the test folder and where it comes from.
struct TSample {
  const char* Name;     // as it is added
  const char* Fixture;  // the reader's fixture it copies; nil for the made ones
};

// The kinds of picture the view takes.
inline const std::vector<TSample>& PictureSamples() {
  static const std::vector<TSample> s = {{"photo.jpg", "photo.jpg"},
                                         {"alpha.png", "alpha.png"},
                                         {"palette8.pcx", "palette8.pcx"},
                                         {"lzw.tif", "lzw.tif"},
                                         {"image.jp2", "image.jp2"}};
  return s;
}

// Copies the samples into Dir, with a damaged PNG ("damaged.png", cut after
// its header) and a text file ("notes.txt"); the paths, pictures first.
inline std::vector<QString> MakeSamples(const kv::test::TempDir& Dir) {
  std::vector<QString> paths;
  for (const TSample& s : PictureSamples()) {
    const QString p = QString::fromStdString(Dir.File(s.Name));
    WriteAll(p, ReadAll(FixturePath(s.Fixture)));
    paths.push_back(p);
  }
  const QString damaged = QString::fromStdString(Dir.File("damaged.png"));
  WriteAll(damaged, ReadAll(FixturePath("alpha.png")).left(60));
  paths.push_back(damaged);
  const QString text = QString::fromStdString(Dir.File("notes.txt"));
  WriteAll(text, "Not a picture at all, only a few words.\n");
  paths.push_back(text);
  return paths;
}

// The bytes of a stored file of the archive; empty when there is none.
inline QByteArray StoredBytes(kv::archive::TParcelon& Archive, const std::string& Path) {
  if (!Archive.FileExists(Path)) return {};
  std::vector<uint8_t> b;
  kv::archive::TKBXFileStream(&Archive, Path, kv::archive::TParcelon::kModeReadOnly).SaveToMemory(b);
  return QByteArray(reinterpret_cast<const char*>(b.data()), qsizetype(b.size()));
}

inline bool HavePillow() {
  static const bool have = [] {
    QProcess p;
    p.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-c"), QStringLiteral("import PIL")});
    return p.waitForFinished(30000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
  }();
  return have;
}

// The picture in File as a reader we did not write decodes it (Pillow), or,
// without Pillow, as our own decoders read it.
inline QImage IndependentDecode(const QString& File, const kv::test::TempDir& Dir) {
  if (!HavePillow()) return kv::ui::LoadPictureFile(File).convertToFormat(QImage::Format_ARGB32);
  const QString out = QString::fromStdString(Dir.File("pillow.png"));
  QProcess p;
  p.start(QStringLiteral("/usr/bin/python3"),
          {QString(KV_SOURCE_DIR) + QStringLiteral("/tests/platform/ui/pictures/pil_oracle.py"), QStringLiteral("decode"),
           File, out});
  if (!p.waitForFinished(60000) || p.exitCode() != 0) {
    ADD_FAILURE() << "Pillow failed: " << p.readAllStandardError().toStdString();
    return {};
  }
  return QImage(out).convertToFormat(QImage::Format_ARGB32);
}

// True when A and B hold the same pixels.
inline bool SamePixels(const QImage& A, const QImage& B) {
  return !A.isNull() && A.convertToFormat(QImage::Format_ARGB32) == B.convertToFormat(QImage::Format_ARGB32);
}

}  // namespace kv::organizer::pictures::testing
