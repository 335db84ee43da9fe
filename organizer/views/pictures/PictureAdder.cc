/*
 * Adds picture files to a picture table in batches, pairing each row with an optional archive
 * copy. AddFiles loops over the paths and hands each to AddPictureFile, which reads and decodes
 * the file, stores the copy, then posts the row. Exceptions carry the result back: a cancellation
 * ends the loop, while another standard exception becomes one problem line and the loop goes on.
 * Rows posted earlier in a batch stay.
 */
#include "organizer/views/pictures/PictureAdder.h"

#include <QDate>
#include <QFile>

#include "organizer/binding/FieldValues.h"
#include "organizer/operations/OperationCancelled.h"
#include "organizer/views/pictures/PictureArchive.h"
#include "organizer/views/pictures/PictureFileReader.h"

namespace kv::organizer::pictures {

using namespace kv::organizer::binding;
using kv::engine::sql::TZYRDataSet;
using kv::engine::sql::TZYRDataSetState;

namespace {
// Column widths of `NodePictures` in bytes.
constexpr int kFilenameBytes = 250;
constexpr int kFilenameOnlyBytes = 50;
}  // namespace

TPictureAdder::TPictureAdder(TZYRDataSet& Pictures, kv::archive::TParcelon* Archive)
    : FPictures(Pictures), FArchive(Archive) {}

void TPictureAdder::AddPictureFile(const QString& Path, const TAddOptions& Options,
                                   const kv::archive::TKBXStreamProgressEvent& Progress) {
  // Reading comes before any write, so a file refused here leaves neither a copy nor a row to
  // undo.
  const TPictureFileData d = ReadPictureForAdding(Path, Options.ColorDepth);
  QString stored = d.FileName;
  const bool copy = Options.ArchiveCopy && FArchive != nullptr;
  if (copy) {
    stored = FreeArchiveName(*FArchive, Options.NodeID, d.FileName);
    StoreArchiveCopy(*FArchive, Options.NodeID, Path, stored, Progress);
  }
  try {
    FPictures.Append();
    auto field = [&](const char* Name) -> kv::engine::sql::TZYRField& { return FPictures.FieldByName(Name); };
    field("NodeID").SetAsLargeInt(Options.NodeID);
    SetFieldString(field("Filename"), CutToBytes(stored, kFilenameBytes));
    SetFieldString(field("FilenameOnly"), CutToBytes(d.FilenameOnly, kFilenameOnlyBytes));
    field("CreateDate").SetAsDateTime(ToDateTime(d.CreateDate));
    SetFieldString(field("FileSize"), QString::number(d.FileSize));
    SetFieldString(field("SavedDate"), QDate::currentDate().toString(QStringLiteral("dd/MM/yyyy")));
    // With a thumbnail, the file's bytes go to ImageFile and the thumbnail to ThumbNail. Without
    // one, the bytes themselves go to ThumbNail and ImageFile is not set; DisplayThumbnail records
    // which case holds.
    if (!d.Thumbnail.isEmpty()) {
      SetFieldData(field("ImageFile"), d.Bytes);
      SetFieldData(field("ThumbNail"), d.Thumbnail);
      SetFieldBool(field("DisplayThumbnail"), true);
    } else {
      SetFieldData(field("ThumbNail"), d.Bytes);
      SetFieldBool(field("DisplayThumbnail"), false);
    }
    FPictures.Post();
  } catch (...) {
    // Append itself may have thrown, so the pending row is cancelled only if the table is still
    // inserting.
    if (FPictures.GetState() == TZYRDataSetState::Insert) FPictures.Cancel();
    if (copy) RemoveArchiveCopy(*FArchive, Options.NodeID, stored);
    throw;
  }
}

TAddOutcome TPictureAdder::AddFiles(const QStringList& Paths, const TAddOptions& Options,
                                    const std::function<void(const QString&)>& Before,
                                    const kv::archive::TKBXStreamProgressEvent& Progress) {
  TAddOutcome out;
  for (const QString& path : Paths) {
    try {
      if (Before) Before(path);
      AddPictureFile(path, Options, Progress);
    } catch (const EOperationCancelled&) {
      out.Cancelled = true;
      break;
    } catch (const std::exception& e) {
      const QString why = QString::fromStdString(e.what());
      // Messages that already begin with the path are kept as they are, so the path is not named
      // twice.
      out.Problems << (why.startsWith(path) ? why : path + QStringLiteral(" was not added: ") + why);
      continue;
    }
    ++out.Added;
    // Reached only after the add returned normally. A failed removal adds a problem line, but the
    // file still counts in Added.
    if (Options.MoveSources && !QFile::remove(path))
      out.Problems << path + QStringLiteral(" was added but could not be removed");
  }
  return out;
}

}  // namespace kv::organizer::pictures
