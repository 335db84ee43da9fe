// The search over a seeded collection: the text forms, content search,
// Unicode case folding, hits of nodes outside the tree, progress and cancel,
// and the data module's tables left where they were.
#include <gtest/gtest.h>

#include <map>

#include "organizer/search/CollectionSearch.h"
#include "tests/organizer/search/SearchSamples.h"

namespace kv::organizer::search::test {
namespace {

TEST(Search, TextsFindExactlyTheirPlaces) {
  TSeeded c;
  const TSearchTree tree(c.Tree);
  TCollectionSearch search(*c.Engine, kDatabaseName);
  struct Case {
    const char* Text;
    bool Content;
    std::vector<std::string> Hits;
  } cases[] = {
      // plain: without content search only file names, picture names and captions
      {"budget", false, {"Files Travel|budget-2004.xls|2|xls", "nodes Budget 2004||1|doc"}},
      {"budget",
       true,
       {"Document Budget 2004||1|doc", "Document ||-1|orphan", "Files Travel|budget-2004.xls|2|xls",
        "Files Travel|photos.txt|2|txt", "Pictures Caf\xC3\xA9 Photos|/pics/\xC3\xA9t\xC3\xA9.jpg|3|ete",
        "nodes Budget 2004||1|doc"}},
      // AND: both parts in one text; a file whose name and notes match is one hit
      {"Budget+2004", true,
       {"Files Travel|budget-2004.xls|2|xls", "Files Travel|photos.txt|2|txt", "nodes Budget 2004||1|doc"}},
      // NOT: the first part without the second
      {"budget-2004", true,
       {"Document Budget 2004||1|doc", "Document ||-1|orphan",
        "Pictures Caf\xC3\xA9 Photos|/pics/\xC3\xA9t\xC3\xA9.jpg|3|ete"}},
      // both signs: every "+" term in, every "-" term out
      {"budget+2004-xls", true, {"Files Travel|photos.txt|2|txt", "nodes Budget 2004||1|doc"}},
      // empty texts and empty terms that must be contained find nothing
      {"", true, {}},
      {"+budget", true, {}},
      {"budget+", true, {}},
      {"-", true, {}},
      // an empty term that must be missing is left out
      {"projects-", true, {"Document Projects||0|root", "nodes Projects||0|root"}},
      // accents fold like any letter; simple folding maps one letter to one
      {"\xC3\x89T\xC3\x89", false, {"Pictures Caf\xC3\xA9 Photos|/pics/\xC3\xA9t\xC3\xA9.jpg|3|ete"}},
      {"CAF\xC3\x89", false, {"nodes Caf\xC3\xA9 Photos||3|pics"}},
      {"\xC3\xA9" "cole", true, {"Document Notes||4|plain"}},
      {"STRA\xC3\x9F" "E", true, {"Document Notes||4|plain"}},
      {"STRASSE", true, {}},
      // a caption of an item without a node
      {"new", false, {"nodes New||5|-"}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(std::string(k.Text) + (k.Content ? " (content)" : ""));
    std::vector<TSearchHit> hits;
    EXPECT_TRUE(search.Run(TSearchText(QString::fromUtf8(k.Text)), k.Content, tree, hits));
    EXPECT_EQ(c.Describe(hits), k.Hits);
  }
}

TEST(Search, HitsOfNodesAddedSinceTheTreeWasSavedAndOutsideIt) {
  TSeeded c;
  TCollectionSearch search(*c.Engine, kDatabaseName);
  std::vector<TSearchHit> hits;
  ASSERT_TRUE(search.Run(TSearchText("orphan"), true, TSearchTree(c.Tree), hits));
  ASSERT_EQ(hits.size(), 1u);
  EXPECT_FALSE(hits[0].InTree());
  EXPECT_EQ(hits[0].Columns(), QStringList());

  // The live tree gets an item for it: found there, though no saved row names it.
  c.Tree.push_back(Item("Late", c.Id["orphan"]));
  ASSERT_TRUE(search.Run(TSearchText("orphan"), true, TSearchTree(c.Tree), hits));
  ASSERT_EQ(hits.size(), 1u);
  EXPECT_EQ(hits[0].Columns(), (QStringList{"Late", "", "Document", "6", QString::number(c.Id["orphan"]), ""}));
}

TEST(Search, ProgressRunsToTheEndAndCancelStopsWithTheHitsSoFar) {
  TSeeded c;
  TCollectionSearch search(*c.Engine, kDatabaseName);
  const TSearchTree tree(c.Tree);
  std::vector<int> seen;
  std::vector<TSearchHit> hits;
  ASSERT_TRUE(search.Run(TSearchText("budget"), true, tree, hits, [&](int Percent) {
    seen.push_back(Percent);
    return false;
  }));
  ASSERT_FALSE(seen.empty());
  EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
  EXPECT_EQ(seen.front(), 0);
  EXPECT_EQ(seen.back(), 100);

  // Cancelled after the nodes' rows: their hits stay, no file was searched.
  int calls = 0;
  EXPECT_FALSE(search.Run(TSearchText("budget"), true, tree, hits, [&](int) { return ++calls > 6; }));
  EXPECT_EQ(c.Describe(hits), (std::vector<std::string>{"Document Budget 2004||1|doc", "Document ||-1|orphan"}));
}

TEST(Search, TheDataModulesTablesStayWhereTheyAre) {
  TSeeded c;
  // The data module's node table, on the document being edited.
  auto bound = c.Table("NodeData");
  while (!bound->GetEof() && bound->FieldByName("NodeID").GetAsInteger() != c.Id["doc"]) bound->Next();
  ASSERT_FALSE(bound->GetEof());
  bound->Edit();
  bound->FieldByName("Notes").SetAsString("edited, not posted");
  auto files = c.Table("NodeFiles");
  files->Last();
  const int32_t lastFile = files->FieldByName("FileID").GetAsInteger();

  TCollectionSearch search(*c.Engine, kDatabaseName);
  std::vector<TSearchHit> hits;
  ASSERT_TRUE(search.Run(TSearchText("budget"), true, TSearchTree(c.Tree), hits));
  EXPECT_EQ(hits.size(), 6u);

  EXPECT_EQ(bound->GetState(), kv::engine::sql::TZYRDataSetState::Edit);
  EXPECT_EQ(bound->FieldByName("NodeID").GetAsInteger(), c.Id["doc"]);
  EXPECT_EQ(bound->FieldByName("Notes").GetAsString(), "edited, not posted");
  bound->Post();
  EXPECT_EQ(files->FieldByName("FileID").GetAsInteger(), lastFile);
  bound->First();
  EXPECT_EQ(bound->FieldByName("NodeID").GetAsInteger(), c.Id["root"]);
}

TEST(Search, AClosedCollectionFailsWithTheEnginesError) {
  TSeeded c;
  c.Db->Close();
  c.Db.reset();
  TCollectionSearch search(*c.Engine, kDatabaseName);
  std::vector<TSearchHit> hits;
  EXPECT_ANY_THROW(search.Run(TSearchText("budget"), false, TSearchTree(c.Tree), hits));
  EXPECT_TRUE(hits.empty());
}

}  // namespace
}  // namespace kv::organizer::search::test
