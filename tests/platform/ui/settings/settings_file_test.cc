// The ordered settings file: a table of the file's edge cases on the text,
// refused writes, files read back by Python's configparser, and the atomic,
// change-only writes of the file on disk.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QByteArray>
#include <QFile>
#include <functional>
#include <string>
#include <vector>

#include "platform/ui/settings/SettingsError.h"
#include "platform/ui/settings/SettingsFile.h"
#include "tests/support/PythonLines.h"
#include "tests/support/TempDir.h"

namespace kv::ui::settings {
namespace {

using Pairs = std::vector<TSettingsPair>;

// One row of the table: Before is parsed, Change is applied, then the whole text is compared with
// After and one section with Expected. Rows are filled by position, so the order of the fields is
// part of every row. The bytes come from C string literals and therefore end at the first NUL.
struct EdgeCase {
  const char* Name;
  QByteArray Before;
  std::function<void(TSettingsDocument&)> Change;  // may be empty: read only
  QByteArray After;                                 // expected bytes after Change
  const char* Section;                              // then read this section
  Pairs Expected;
};

// Each row is checked twice, as bytes and as pairs. The bytes show that untouched lines keep their
// spacing, line ends and order; the pairs show what a caller sees. In the first row the line "x =
// y " keeps its spaces in the text but reads as {"x", "y"}.
TEST(SettingsDocumentTest, EdgeCases) {
  const std::vector<EdgeCase> Cases = {
      {"unknown sections, comments and blank lines are kept",
       "; made by hand\n\n[Grid]\nA=1\n# note\n[Database]\nLocation=/old.adb\n\n[Other]\nx = y \n",
       [](auto& D) { D.WriteString("Database", "Location", "/new.adb"); },
       "; made by hand\n\n[Grid]\nA=1\n# note\n[Database]\nLocation=/new.adb\n\n[Other]\nx = y \n", "Other",
       {{"x", "y"}}},
      {"a key written twice stays one line with the last value", "[Skin]\nSkinned=1\n",
       [](auto& D) {
         // The first write turns the line into Skinned=0 and the second turns it back, so a writer
         // that appended lines would show up in After as extra Skinned lines.
         D.WriteString("Skin", "Skinned", "0");
         D.WriteString("Skin", "Skinned", "1");
         D.WriteString("Skin", "Other", "a");
         // Other is not in the text at first: the write of "a" adds its line and this one must
         // find that new line and replace the value, leaving Other=b once.
         D.WriteString("Skin", "Other", "b");
       },
       "[Skin]\nSkinned=1\nOther=b\n", "Skin", {{"Skinned", "1"}, {"Other", "b"}}},
      {"CRLF lines are read, kept, and new lines follow them", "[ListView]\r\nDisplay=1\r\n",
       [](auto& D) {
         // Mode joins an existing section while Tips has to be created, so both ways of adding a
         // line must pick up the \r\n of the text.
         D.WriteString("ListView", "Mode", "Report");
         D.WriteString("Tips", "ShowAtStart", "True");
       },
       "[ListView]\r\nDisplay=1\r\nMode=Report\r\n[Tips]\r\nShowAtStart=True\r\n", "ListView",
       {{"Display", "1"}, {"Mode", "Report"}}},
      {"a value holding \"=\" is split at the first one", "[Database]\nLocation=/a=b/c.adb\n",
       [](auto& D) { D.WriteString("Backup", "Directory", "c:\\x=y\\"); },
       "[Database]\nLocation=/a=b/c.adb\n[Backup]\nDirectory=c:\\x=y\\\n", "Database", {{"Location", "/a=b/c.adb"}}},
      {"a new key goes after the section's last pair, before its blank lines",
       "[Backup]\nCompression=High\n\n; next\n[Tips]\n",
       [](auto& D) { D.WriteString("Backup", "Directory", "/b/"); },
       "[Backup]\nCompression=High\nDirectory=/b/\n\n; next\n[Tips]\n", "Tips", {}},
      {"the last line without an end gets one before a new line", "[Skin]\nSkinned=1",
       [](auto& D) { D.WriteString("Skin", "New", "2"); }, "[Skin]\nSkinned=1\nNew=2\n", "Skin",
       {{"Skinned", "1"}, {"New", "2"}}},
      {"only positions count: Directory first makes line 0 the folder",
       "[Backup]\nDirectory=/b/\nCompression=Fast\n", nullptr, "[Backup]\nDirectory=/b/\nCompression=Fast\n",
       "Backup", {{"Directory", "/b/"}, {"Compression", "Fast"}}},
      {"a line without \"=\" is a key with no value and takes a position", "[ListView]\nbroken\nDisplay=1\n",
       nullptr, "[ListView]\nbroken\nDisplay=1\n", "ListView", {{"broken", ""}, {"Display", "1"}}},
      {"names compare without case; the first of two sections is the one", "[skin]\nSkinned=0\n[SKIN]\nSkinned=1\n",
       [](auto& D) { D.WriteString("Skin", "SKINNED", "5"); }, "[skin]\nSkinned=5\n[SKIN]\nSkinned=1\n", "Skin",
       {{"Skinned", "5"}}},
      {"erasing takes every section of the name and nothing else",
       "[FrmMain.MRUList]\nH0=/a\n[Tips]\nShowAtStart=False\n[frmmain.mrulist]\nH1=/b\n",
       [](auto& D) {
         // Both [FrmMain.MRUList] and [frmmain.mrulist] go, with H0 and H1. The write that follows
         // finds no such section and makes a new one at the end, after [Tips], spelled as in the
         // call.
         D.EraseSection("FrmMain.MRUList");
         D.WriteString("FrmMain.MRUList", "H0", "/c");
       },
       "[Tips]\nShowAtStart=False\n[FrmMain.MRUList]\nH0=/c\n", "FrmMain.MRUList", {{"H0", "/c"}}},
      {"a byte-order mark and bytes that are no UTF-8 are written back",
       "\xEF\xBB\xBF[Grid]\nName=\xFF\xFE\n[Database]\nLocation=\xC3\xA9t\xC3\xA9.adb\n",
       [](auto& D) { D.WriteString("Grid", "Title", "\u00e9"); },
       "\xEF\xBB\xBF[Grid]\nName=\xFF\xFE\nTitle=\xC3\xA9\n[Database]\nLocation=\xC3\xA9t\xC3\xA9.adb\n", "Database",
       {{"Location", "\u00e9t\u00e9.adb"}}},
      {"a section with no lines reads as no pairs; lines before any section are none",
       "Stray=1\n[Database]\n[Skin]\nSkinned=1\n", nullptr, "Stray=1\n[Database]\n[Skin]\nSkinned=1\n", "Database",
       {}},
      {"an empty file gets the section and the key", "",
       [](auto& D) { D.WriteString("Updates", "Website", ""); }, "[Updates]\nWebsite=\n", "Updates",
       {{"Website", ""}}},
  };
  // The checks are EXPECT, so a failing row does not stop the rows after it.
  for (const EdgeCase& C : Cases) {
    SCOPED_TRACE(C.Name);
    TSettingsDocument D = TSettingsDocument::Parse(C.Before);
    // Calling an empty std::function throws std::bad_function_call, so rows with nullptr skip this
    // step. For them the next check is a pure round trip: After equals Before.
    if (C.Change) C.Change(D);
    EXPECT_EQ(D.Serialize(), C.After);
    // With two sections of the same name the pairs come from the first one: after the write to
    // [skin] the result is Skinned=5, and the Skinned=1 under [SKIN] is not listed.
    EXPECT_EQ(D.ReadSection(C.Section), C.Expected);
    // What was written reads back the same from its bytes.
    EXPECT_EQ(TSettingsDocument::Parse(D.Serialize()).ReadSection(C.Section), C.Expected);
  }
}

// A line end or a delimiter where the file cannot hold one would make new
// lines or another key; such writes are refused and change nothing.
TEST(SettingsDocumentTest, RefusesWritesTheFileCannotHold) {
  // Each row is one write that must be refused. The first value would end its own line and open a
  // [Skin] section; the key "Loc=ation" would read back as key "Loc" with value "ation"; a key
  // starting with "[" or ";" would no longer look like a key.
  const struct {
    QString Section, Key, Value;
  } Cases[] = {
      {"Database", "Location", "/a.adb\n[Skin]\nSkinned=0"},
      {"Database", "Location", "/a.adb\r"},
      {"Data]base", "Location", "x"},
      {"Database\n", "Location", "x"},
      {"", "Location", "x"},
      {"Database", "", "x"},
      {"Database", "Loc=ation", "x"},
      {"Database", " Location", "x"},
      {"Database", "[Location", "x"},
      {"Database", ";Location", "x"},
  };
  // The text already holds the section and key that several rows aim at, so a write that got
  // through would alter these bytes.
  const QByteArray Text = "[Database]\nLocation=/old.adb\n";
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Section.toStdString() + "/" + C.Key.toStdString() + "/" + C.Value.toStdString());
    // A fresh document per row keeps a change made by one row from hiding or causing a failure in
    // the next.
    TSettingsDocument D = TSettingsDocument::Parse(Text);
    EXPECT_THROW(D.WriteString(C.Section, C.Key, C.Value), ESettingsError);
    // Compared after the throw: a refused write must leave no half-made change behind, such as a
    // new section without its key.
    EXPECT_EQ(D.Serialize(), Text);
  }
}

// Files the class writes are plain INI files for another reader.
TEST(SettingsFileTest, PythonConfigParserReadsWhatIsWritten) {
  kv::test::TempDir Dir;
  const QString Path = QString::fromStdString(Dir / "Plumbex.ini");
  TSettingsFile File(Path);
  // Rows are section, key and value, grouped by section in the order the sections first appear,
  // because the two listings are compared in file order further down. The values cover a space,
  // "=", a trailing backslash, a non-ASCII letter, "%", ";", "#" and an empty string.
  const std::vector<std::vector<QString>> Written = {
      {"Database", "Location", "/home/u/Collections/My notes.adb"},
      {"ListView", "Display", "0"},
      {"ListView", "Mode", "Icons"},
      {"Backup", "Compression", "High"},
      {"Backup", "Directory", "c:\\backups=old\\"},
      {"FrmMain.MRUList", "H0", "/srv/caf\u00e9/a.adb"},
      {"FrmMain.MRUList", "H1", "100% done; #1"},
      {"Updates", "Website", ""},
  };
  for (const auto& W : Written) File.WriteString(W[0], W[1], W[2]);
  // Display goes from 0 to 1 on its existing line. A second Display line would make configparser
  // raise an error, since strict=True refuses duplicate keys.
  File.WriteString("ListView", "Display", "1");

  // The parser options match the format: "=" is the sole delimiter, so "c:\" keeps its colon;
  // interpolation is off, so "100%" is plain text; no inline comments, so "; #1" stays in the
  // value. Setting optionxform to str stops Python from lowercasing the keys, which would break
  // the comparison.
  const auto Lines = kv::test::RunPythonLines(
      "import configparser\n"
      "p = configparser.ConfigParser(interpolation=None, delimiters=('=',), comment_prefixes=(';', '#'),\n"
      "                              inline_comment_prefixes=None, strict=True)\n"
      "p.optionxform = str\n"
      "with open(r'" + Dir / "Plumbex.ini" + "', encoding='utf-8') as f:\n"
      "    p.read_file(f)\n"
      "for s in p.sections():\n"
      "    for k, v in p.items(s):\n"
      "        print(s + '|' + k + '|' + v)\n");
  // Built from what ReadSection returns, not from Written, so two independent readers are compared
  // on the same bytes.
  std::vector<std::string> Expected;
  for (const char* Section : {"Database", "ListView", "Backup", "FrmMain.MRUList", "Updates"})
    for (const TSettingsPair& P : File.ReadSection(Section))
      Expected.push_back((QString(Section) + "|" + P.Key + "|" + P.Value).toStdString());
  EXPECT_EQ(Lines, Expected);
  // Two readers that both found nothing would agree, so the count is pinned to the 8 rows written.
  // It also makes the index below valid.
  ASSERT_EQ(Expected.size(), Written.size());
  // Index 0 is the one Database pair, so index 1 is the first of ListView: the rewritten Display
  // kept its place ahead of Mode.
  EXPECT_EQ(Expected[1], "ListView|Display|1");
}

TEST(SettingsFileTest, WritesAreAtomicAndOnlyOnChange) {
  kv::test::TempDir Dir;
  const std::string Name = Dir / "Plumbex.ini";
  TSettingsFile File(QString::fromStdString(Name));
  // A missing file reads as empty and a change that changes nothing makes none.
  EXPECT_TRUE(File.ReadSection("Database").empty());
  // There is nothing to erase, so no file may appear, not even an empty one.
  File.EraseSection("Database");
  EXPECT_FALSE(QFile::exists(File.FileName()));

  File.WriteString("Database", "Location", "/a.adb");
  ::chmod(Name.c_str(), 0640);
  // Taken after the chmod, so it describes the file as the next write finds it.
  struct stat Before {};
  ASSERT_EQ(::stat(Name.c_str(), &Before), 0);
  // The same value again must not touch the disk. An unchanged inode shows that no new file took
  // its place, and the unchanged modification time that the old one was not written again.
  File.WriteString("Database", "Location", "/a.adb");
  struct stat Same {};
  ASSERT_EQ(::stat(Name.c_str(), &Same), 0);
  EXPECT_EQ(Same.st_ino, Before.st_ino);
  EXPECT_EQ(Same.st_mtim.tv_nsec, Before.st_mtim.tv_nsec);

  // A change is a new file renamed over the old one, with the old one's mode.
  File.WriteString("Database", "Location", "/b.adb");
  struct stat After {};
  ASSERT_EQ(::stat(Name.c_str(), &After), 0);
  // The new file exists beside the old one until the rename, so the two cannot share an inode
  // number.
  EXPECT_NE(After.st_ino, Before.st_ino);
  // The mask drops the file type bits of st_mode and leaves the permissions, which must be the
  // 0640 set above.
  EXPECT_EQ(After.st_mode & 0777, 0640u);
  // The key was written as "Location"; the lower-case name finds it too.
  EXPECT_EQ(*File.ReadString("Database", "location"), "/b.adb");

  // A file that cannot be read or written is an error, not an empty file.
  TSettingsFile Folder(QString::fromStdString(Dir.Path().string()));
  // The path names a directory, which exists but cannot be read as a file. That must not pass for
  // the missing file that reads as empty above.
  EXPECT_THROW(Folder.Load(), ESettingsError);
  TSettingsFile Nowhere(QString::fromStdString(Dir / "missing/Plumbex.ini"));
  // The folder "missing" does not exist, and the write reports this instead of creating it.
  EXPECT_THROW(Nowhere.WriteString("Database", "Location", "/a.adb"), ESettingsError);
}

}  // namespace
}  // namespace kv::ui::settings
