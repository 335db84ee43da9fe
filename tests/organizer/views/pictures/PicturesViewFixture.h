// A collection with its archive, one pictures node (and a second node to
// move pictures to), the pictures view over the data module, scripted
// dialogs, and the sample files of PicturesTestSupport.h.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <memory>
#include <string>
#include <vector>

#include "archive/KBXFileStream.h"
#include "archive/Parcelon.h"
#include "organizer/views/pictures/PicturesView.h"
#include "platform/ui/ScriptedDialogService.h"
#include "tests/organizer/data/DataFormTestSupport.h"
#include "tests/organizer/views/pictures/PicturesTestSupport.h"

namespace kv::organizer::pictures::testing {

struct TPicturesFixture : ::testing::Test {
  test::TCollection C;
  kv::ui::TScriptedDialogService Dialogs;
  std::unique_ptr<archive::TParcelon> Archive = std::make_unique<archive::TParcelon>(
      C.Dir.File("notes.kbx"), archive::TParcelon::kModeCreate, "", "", "", 2);
  std::unique_ptr<TPicturesView> View;
  int64_t Node = NewNode("Pictures");
  int64_t Other = NewNode("Pictures");
  kv::test::TempDir Sources;
  std::vector<QString> Samples = MakeSamples(Sources);
  bool Copy = true;  // the import mode the view is given

  TPicturesFixture() {
    View = std::make_unique<TPicturesView>(*C.Form, Dialogs);
    View->SetArchive(Archive.get());
    View->CopyMode = [this] { return Copy; };
    View->resize(700, 600);
    View->ShowNode(Node);
  }
  ~TPicturesFixture() override {
    View.reset();
    Archive.reset();
  }

  int64_t NewNode(const char* Type) {
    auto& t = C.Form->TblNodeData;
    t.Append();
    t.FieldByName("Nodetype").SetAsString(Type);
    t.Post();
    return t.FieldByName("NodeID").GetAsLargeInt();
  }

  // The picture samples only (no damaged file, no text).
  QStringList PicturePaths() const {
    QStringList out;
    for (size_t i = 0; i < PictureSamples().size(); ++i) out << Samples[i];
    return out;
  }

  QByteArray Stored(const std::string& Path) { return StoredBytes(*Archive, Path); }

  // Rows of a query as "a|b|c" texts.
  std::vector<std::string> Rows(const std::string& Select) { return C.Rows(Select); }

  // Makes the picture named FilenameOnly current in the grid; false when not listed.
  bool Choose(const QString& FilenameOnly) {
    auto& q = C.Form->ZYRQuery3;
    for (q.First(); !q.GetEof(); q.Next())
      if (QString::fromStdString(q.FieldByName("FilenameOnly").GetAsString()) == FilenameOnly) return true;
    return false;
  }
};

}  // namespace kv::organizer::pictures::testing
