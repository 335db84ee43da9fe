// The trees the snapshot fixtures were written from (tools/make_tree_snapshot_fixtures.py).
#pragma once

#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "platform/ui/tree/model/TreeNode.h"

namespace kv::ui::tree::testing {

// Builds small node trees in memory, keeps a named set of them, and loads the snapshot bytes
// stored under a given name, so a test can pair a tree with its fixture by key. Shape turns a tree
// back into a short string, so its structure can be compared in one expectation.
inline TTreeNode Node(std::string Caption, std::string Id = {}, std::string Type = {}, int Image = 0,
                      bool Expanded = false, TTreeNodes Children = {}) {
  TTreeNode n;
  n.Caption = std::move(Caption);
  n.Identifier = std::move(Id);
  n.TypeName = std::move(Type);
  n.ImageIndex = n.SelectedIndex = Image;
  n.Expanded = Expanded;
  n.Children = std::move(Children);
  return n;
}

inline std::map<std::string, TTreeNodes> SampleTrees() {
  return {
      {"empty", {}},
      {"second", {Node("Second", "", "", 8)}},
      {"long_caption", {Node(std::string(300, 'x'))}},
      {"cut_multibyte", {Node(std::string(254, 'a') + "\xC3\xA9" "b")}},
      {"nested",
       {Node("Home", "1", "Root", 1, true,
             {Node("Letters", "2", "Document", 2),
              Node("Accounts", "3", "SpreadSheet", 3, true, {Node("2025", "12", "Files", 4)})}),
        Node("Fotos \xC3\xBC" "ber alles", "40", "Pictures", 7), Node("New", "", "", 8)}},
  };
}

inline std::vector<uint8_t> ReadFixture(const std::string& Name) {
  // A file that cannot be opened gives an empty vector rather than an exception, so an empty
  // result means that the fixture is missing or has no bytes.
  std::ifstream f(std::string(KV_TEST_DATA) + "/" + Name + ".snapshot", std::ios::binary);
  return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

// The tree's captions nested as "a(b c) d".
inline std::string Shape(const TTreeNodes& Nodes) {
  std::string s;
  for (const TTreeNode& n : Nodes) {
    if (!s.empty()) s += " ";
    s += n.Caption;
    if (!n.Children.empty()) s += "(" + Shape(n.Children) + ")";
  }
  return s;
}

}  // namespace kv::ui::tree::testing
