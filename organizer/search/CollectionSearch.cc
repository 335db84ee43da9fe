/*
 * Walks table rows and tree entries one at a time, tests their text and appends a hit for each
 * match. Run opens the tables, adds up the rows and entries as the measure for the percentage,
 * then makes its passes. TRun ties the passes together: it refers to the caller's text, tree, hit
 * list and callback for the length of one call and counts the steps. A true answer from the
 * callback ends the search, and the hits gathered by then stay in the caller's list.
 */
#include "organizer/search/CollectionSearch.h"

#include "engine/sql/dataset/ZYRField.h"
#include "engine/sql/table/ZYRTable.h"
#include "platform/ui/wordprocessor/codec/DocFormat.h"

namespace kv::organizer::search {

using engine::sql::TZYRField;
using engine::sql::TZYRTable;

namespace {

QString FieldText(TZYRField& Field) {
  if (Field.IsNull()) return {};
  return QString::fromStdString(Field.GetAsString());
}

std::optional<int32_t> FieldID(const TZYRField& Field) {
  // A null ID stays apart from the number 0, so the hit can be stored without a node.
  if (Field.IsNull()) return std::nullopt;
  return Field.GetAsInteger();
}

}  // namespace

// One search: the text, the tree, the hits so far and the progress.
struct TCollectionSearch::TRun {
  const TSearchText& Text;
  const TSearchTree& Tree;
  std::vector<TSearchHit>& Hits;
  const TProgress& Progress;
  int64_t Total = 1;  // rows and tree items to visit
  int64_t Done = 0;
  int LastPercent = -1;

  // Counts one row or item; true when the user cancelled.
  bool Step() {
    ++Done;
    if (!Progress) return false;
    const int percent = int(Done * 100 / Total);
    // Reports when the percentage moves, and at every 64th step besides. With a Total of 1,000,000
    // the percentage moves once in 10,000 rows, which would be a long wait for a cancel to be
    // heard.
    if (percent == LastPercent && Done % 64 != 0) return false;
    LastPercent = percent;
    return Progress(percent);
  }

  void AddPlace(THitKind Kind, std::optional<int32_t> NodeID, int32_t RowID, QString FileName) {
    TSearchHit hit;
    hit.Kind = Kind;
    hit.FileName = std::move(FileName);
    hit.NodeID = NodeID;
    hit.RowID = RowID;
    // A row whose node is null or not in the tree still gives a hit, only without the caption and
    // position.
    if (const TTreeEntry* e = NodeID ? Tree.FindNode(*NodeID) : nullptr) {
      hit.Description = e->Caption;
      hit.Position = e->Position;
    }
    Hits.push_back(std::move(hit));
  }

  // The rows of a node's files or pictures; false when cancelled.
  bool SearchAttached(TZYRTable& Table, const char* IdField, const char* NameField, THitKind Kind,
                      bool ContentSearch) {
    // The fields are looked up once and then read the row the table stands on, so Next is enough
    // to move all four.
    TZYRField& id = Table.FieldByName(IdField);
    TZYRField& node = Table.FieldByName("NodeID");
    TZYRField& name = Table.FieldByName(NameField);
    TZYRField& notes = Table.FieldByName("Notes");
    for (Table.First(); !Table.GetEof(); Table.Next()) {
      const QString fileName = FieldText(name);
      if (Text.Matches(fileName) || (ContentSearch && Text.Matches(FieldText(notes))))
        AddPlace(Kind, FieldID(node), id.GetAsInteger(), fileName);
      // Counted after the test, so a cancel keeps a hit on the current row.
      if (Step()) return false;
    }
    return true;
  }
};

TCollectionSearch::TCollectionSearch(engine::sql::TZYREngine& Engine, std::string DatabaseName,
                                     std::string SessionName)
    : FEngine(Engine), FDatabaseName(std::move(DatabaseName)), FSessionName(std::move(SessionName)) {}

void TCollectionSearch::OpenTable(TZYRTable& Table, const char* Name) const {
  Table.SetDatabaseName(FDatabaseName);
  if (!FSessionName.empty()) Table.SetSessionName(FSessionName);
  Table.SetTableName(Name);
  Table.SetReadOnly(true);
  Table.Open();
}

bool TCollectionSearch::Run(const TSearchText& Text, bool ContentSearch, const TSearchTree& Tree,
                            std::vector<TSearchHit>& Hits, const TProgress& Progress) {
  Hits.clear();
  // A text that cannot match is a completed search with no hits, and no table is opened for it.
  if (!Text.CanMatch()) return true;
  TRun run{Text, Tree, Hits, Progress};

  TZYRTable nodes(FEngine), files(FEngine), pictures(FEngine);
  // Without content search this table stays closed, so the count and the loop below must leave it
  // alone.
  if (ContentSearch) OpenTable(nodes, "NodeData");
  OpenTable(files, "NodeFiles");
  OpenTable(pictures, "NodePictures");
  // With 200 nodes, 50 files, 30 pictures and 20 tree entries this gives 300, or 100 without
  // content search. The floor of 1 keeps Step from dividing by zero.
  run.Total = std::max<int64_t>(1, (ContentSearch ? nodes.GetRecordCount() : 0) + files.GetRecordCount() +
                                       pictures.GetRecordCount() + int64_t(Tree.Entries().size()));
  if (Progress && Progress(0)) return false;

  // Node notes and documents.
  if (ContentSearch) {
    TZYRField& id = nodes.FieldByName("NodeID");
    TZYRField& notes = nodes.FieldByName("Notes");
    TZYRField& data = nodes.FieldByName("Data");
    for (nodes.First(); !nodes.GetEof(); nodes.Next()) {
      bool found = Text.Matches(FieldText(notes));
      // Reading and converting the document comes last, and only when the notes did not match
      // already.
      if (!found && !data.IsNull()) found = Text.Matches(ui::wp::DocumentPlainText(nodes.ReadBLOB(data)));
      if (found) {
        const auto node = FieldID(id);
        run.AddPlace(THitKind::Document, node, node.value_or(-1), {});
      }
      if (run.Step()) return false;
    }
  }

  // Files by their shown name, pictures by the added file's name; the notes
  // of both with content search.
  if (!run.SearchAttached(files, "FileID", "FilenameOnly", THitKind::Files, ContentSearch)) return false;
  if (!run.SearchAttached(pictures, "PictureID", "Filename", THitKind::Pictures, ContentSearch)) return false;

  // Node captions of the live tree.
  for (const TTreeEntry& e : Tree.Entries()) {
    if (Text.Matches(e.Caption)) {
      // Filled directly from the entry, not through AddPlace, which looks the node up by its ID;
      // an entry may have none and then gets the row -1.
      TSearchHit hit;
      hit.Kind = THitKind::Nodes;
      hit.Description = e.Caption;
      hit.NodeID = e.NodeID;
      hit.RowID = e.NodeID.value_or(-1);
      hit.Position = e.Position;
      Hits.push_back(std::move(hit));
    }
    if (run.Step()) return false;
  }
  // The answer is ignored: everything has been visited, so a cancel at this point changes nothing.
  if (Progress) Progress(100);
  return true;
}

}  // namespace kv::organizer::search
