// TPictureAdder: adds picture files to a node: one `NodePictures` row each,
// with the file's bytes and a JPEG thumbnail, and, when asked, a copy of the
// file in the node's archive folder. Only files that decode as pictures are
// added; the others are named with their cause. A picture is added whole or
// not at all: its archive copy is made first under a name no other copy of
// the node holds, the row is posted after it, and a failed post removes the
// copy. In move mode a source file is deleted only once its row and its copy
// are both stored.
#pragma once

#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>

#include "archive/KBXAdvancedFileStream.h"
#include "archive/Parcelon.h"
#include "engine/sql/dataset/ZYRDataSet.h"

namespace kv::organizer::pictures {

struct TAddOptions {
  int64_t NodeID = 0;
  bool ArchiveCopy = true;   // "Add files to Parcelon"
  int ColorDepth = 24;       // of the thumbnails
  bool MoveSources = false;  // the collection's move mode (`CopyMode` false)
};

// What a batch of adds did.
struct TAddOutcome {
  int Added = 0;
  QStringList Problems;  // one line per file not added (or added but not removed), with its cause
  bool Cancelled = false;  // EOperationCancelled stopped the batch; the files from there on stay
};

class TPictureAdder {
 public:
  // Pictures: the `NodePictures` table; Archive: the collection's archive or nil.
  TPictureAdder(kv::engine::sql::TZYRDataSet& Pictures, kv::archive::TParcelon* Archive);

  // Adds one file; raises (EPictureRefused, an engine or archive error) with
  // nothing stored. Progress hears the archive copy.
  void AddPictureFile(const QString& Path, const TAddOptions& Options,
                      const kv::archive::TKBXStreamProgressEvent& Progress = {});

  // Adds each file in order; a file that cannot be added is named in the
  // outcome and the next one is tried. Before is called with each file first.
  // EOperationCancelled (from Before or Progress) ends the batch.
  TAddOutcome AddFiles(const QStringList& Paths, const TAddOptions& Options,
                       const std::function<void(const QString&)>& Before = {},
                       const kv::archive::TKBXStreamProgressEvent& Progress = {});

 private:
  kv::engine::sql::TZYRDataSet& FPictures;
  kv::archive::TParcelon* FArchive;
};

}  // namespace kv::organizer::pictures
