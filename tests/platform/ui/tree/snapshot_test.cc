// The snapshot codec against fixtures written by an independent writer, and
// the reader against hostile bytes.
#include <gtest/gtest.h>

#include <cstring>

#include "platform/ui/tree/model/TreeSnapshot.h"
#include "platform/ui/tree/model/TreeSnapshotFormat.h"
#include "tests/platform/ui/tree/TreeSamples.h"

namespace kv::ui::tree {
namespace {

using testing::Node;

// What a reader gives back: captions cut as the writer cut them.
void CutCaptions(TTreeNodes& Nodes) {
  for (TTreeNode& n : Nodes) {
    n.Caption = std::string(CutUtf8(n.Caption, 255));
    CutCaptions(n.Children);
  }
}

TEST(TreeSnapshot, MatchesIndependentFixtures) {
  for (auto [name, tree] : testing::SampleTrees()) {
    SCOPED_TRACE(name);
    const std::vector<uint8_t> fixture = testing::ReadFixture(name);
    ASSERT_FALSE(fixture.empty());
    EXPECT_EQ(WriteTreeSnapshot(tree), fixture);
    CutCaptions(tree);
    EXPECT_EQ(ReadTreeSnapshot(fixture), tree);
  }
  // The sizes the format promises.
  EXPECT_EQ(testing::ReadFixture("empty"), std::vector<uint8_t>(4, 0));
  EXPECT_EQ(testing::ReadFixture("second").size(), 4u + 49u);
  const auto long_caption = testing::ReadFixture("long_caption");
  int32_t s;
  std::memcpy(&s, &long_caption[4], 4);
  EXPECT_EQ(s, 294);
  // The two-byte letter that would cross byte 255 is left out whole.
  const auto cut = ReadTreeSnapshot(testing::ReadFixture("cut_multibyte"));
  EXPECT_EQ(cut[0].Caption, std::string(254, 'a'));
}

// Little-endian helpers for crafted bytes.
void Put32(std::vector<uint8_t>& B, size_t At, int32_t V) { std::memcpy(&B[At], &V, 4); }
std::vector<uint8_t> Int32(int32_t V) {
  std::vector<uint8_t> b(4);
  Put32(b, 0, V);
  return b;
}
// A block with the given size field, a record of Stored bytes (zero but the
// fields set), and nothing after it.
std::vector<uint8_t> Block(int32_t Size, size_t Stored, int32_t Children = 0, int32_t L1 = 0) {
  std::vector<uint8_t> b = Int32(Size);
  std::vector<uint8_t> rec(std::max<size_t>(Stored, snapshot::kRecordFull), 0);
  Put32(rec, snapshot::kChildCount, Children);
  Put32(rec, snapshot::kIdentifierLength, L1);
  b.insert(b.end(), rec.begin(), rec.begin() + ptrdiff_t(Stored));
  return b;
}
std::vector<uint8_t> Cat(std::vector<uint8_t> A, const std::vector<uint8_t>& B) {
  A.insert(A.end(), B.begin(), B.end());
  return A;
}

TEST(TreeSnapshot, ReaderRefusesHostileBytes) {
  const std::vector<uint8_t> nested = testing::ReadFixture("nested");
  // Cut anywhere inside: the stream ends early.
  for (size_t n = 0; n < nested.size(); ++n) {
    SCOPED_TRACE(n);
    EXPECT_THROW(ReadTreeSnapshot(nested.data(), n), ETreeSnapshotError);
  }
  struct Case {
    const char* Name;
    std::vector<uint8_t> Bytes;
  };
  // A chain of one-child items far deeper than any tree.
  std::vector<uint8_t> deep = Int32(1);
  const std::vector<uint8_t> link = Block(39, 39, 1);
  for (int i = 0; i < 5000; ++i) deep.insert(deep.end(), link.begin(), link.end());
  deep = Cat(deep, Block(39, 39, 0));
  const Case cases[] = {
      {"huge top-level count", Int32(0x7FFFFFFF)},
      {"huge child count", Cat(Int32(1), Block(39, 39, 0x40000000))},
      {"identifier longer than the stream", Cat(Int32(1), Block(39, 39, 0, 0x7FFFFFF0))},
      {"size beyond the stream", Cat(Int32(1), Block(0x7FFFFFFF, 39))},
      {"nested too deeply", deep},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    EXPECT_THROW(ReadTreeSnapshot(c.Bytes), ETreeSnapshotError);
  }
  try {
    ReadTreeSnapshot(nested.data(), 10);
  } catch (const ETreeSnapshotError& e) {
    EXPECT_STREQ(e.what(), kSnapshotReadError);
  }
}

TEST(TreeSnapshot, ReaderTakesOddButSoundBlocks) {
  // Negative counts and sizes read as none; a record larger than 294 bytes
  // has its tail skipped; bytes after the last block are ignored.
  std::vector<uint8_t> big = Block(300, 300, 0);
  big[4 + snapshot::kCaptionLength] = 2;
  big[4 + snapshot::kCaption] = 'O';
  big[4 + snapshot::kCaption + 1] = 'K';
  big[4 + snapshot::kExpanded] = 1;
  const auto bytes = Cat(Cat(Cat(Int32(3), Block(-5, 0, -1)), big), Cat(Block(39, 39, 0, -3), Int32(77)));
  const TTreeNodes read = ReadTreeSnapshot(bytes);
  ASSERT_EQ(read.size(), 3u);
  EXPECT_EQ(read[0].Caption, "");
  EXPECT_EQ(read[0].StateIndex, 0);  // a zeroed record
  EXPECT_EQ(read[1].Caption, "OK");
  EXPECT_TRUE(read[1].Expanded);
  EXPECT_EQ(read[2].Identifier, "");
  EXPECT_TRUE(ReadTreeSnapshot(Int32(-1)).empty());
}

TEST(TreeSnapshot, RoundTripsEveryField) {
  TTreeNode n = Node("Ω caption", "123", "Files", 4, true, {Node("child", "7")});
  n.SelectedIndex = 9;
  n.StateIndex = 2;
  n.OverlayIndex = 3;
  n.CheckType = 1;
  n.CheckState = 3;
  n.Data = -17;
  const TTreeNodes tree{n, Node("second")};
  EXPECT_EQ(ReadTreeSnapshot(WriteTreeSnapshot(tree)), tree);
}

}  // namespace
}  // namespace kv::ui::tree
