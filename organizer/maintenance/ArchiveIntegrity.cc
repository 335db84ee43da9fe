/*
 * Compares what the archive holds with what the database rows name, and adopts the rest.
 * FindLostFiles builds a set of folder and name keys from both tables, then walks the top-level
 * archive folders and lists each file whose key is not in the set. Run takes that list, creates a
 * node, moves each file into the node's folder and adds its row. Both sides of the comparison must
 * be folded alike, or files that belong to a row would be taken for lost.
 */
#include "organizer/maintenance/ArchiveIntegrity.h"

#include <QString>
#include <set>
#include <stdexcept>
#include <utility>

#include "archive/KBXDirEntry.h"
#include "archive/Parcelon.h"
#include "engine/sql/query/ZYRQuery.h"
#include "engine/sql/table/ZYRTable.h"
#include "organizer/text/SizeText.h"

namespace kv::organizer {

namespace {

using TKey = std::pair<std::string, std::string>;  // folder and name, case-folded

// Makes names compare without regard to case: "Photo.JPG" and "photo.jpg" give one key.
std::string Fold(const std::string& S) { return QString::fromStdString(S).toCaseFolded().toStdString(); }

// The last part of a path written with either separator.
std::string NameOf(const std::string& Path) {
  const size_t slash = Path.find_last_of("\\/");
  return slash == std::string::npos ? Path : Path.substr(slash + 1);
}

// "\12\" -> "12".
std::string FolderOf(std::string Path) {
  while (!Path.empty() && (Path.front() == '\\' || Path.front() == '/')) Path.erase(0, 1);
  while (!Path.empty() && (Path.back() == '\\' || Path.back() == '/')) Path.pop_back();
  return Path;
}

// At most Bytes bytes of S, never cutting a UTF-8 sequence.
std::string Cut(const std::string& S, size_t Bytes) {
  if (S.size() <= Bytes) return S;
  // S[n] is the first byte left out. While it is a continuation byte the cut would split a
  // character, so it moves back: for the bytes 61 C3 A9 and a limit of 2, n goes from 2 to 1 and
  // only 61 is kept.
  size_t n = Bytes;
  while (n > 0 && (static_cast<unsigned char>(S[n]) & 0xC0) == 0x80) --n;
  return S.substr(0, n);
}

// Each row of SQL's result, its fields as text.
template <class F>
void ForEachRow(engine::sql::TZYREngine& Engine, const std::string& Database, const std::string& Session,
                const std::string& SQL, F Row) {
  engine::sql::TZYRQuery q(Engine);
  q.SetDatabaseName(Database);
  q.SetSessionName(Session);
  q.SetSQLText(SQL);
  q.Open();
  // Row sees the query positioned on the current record and must not move it. Fields are read by
  // their position in the SELECT list, so changing a list means changing the indexes in its
  // callback.
  for (q.First(); !q.GetEof(); q.Next()) Row(q);
  q.Close();
}

}  // namespace

TArchiveIntegrity::TArchiveIntegrity(engine::sql::TZYREngine& Engine, std::string DatabaseName,
                                     std::string SessionName, archive::TParcelon& Archive)
    : FEngine(Engine), FDatabaseName(std::move(DatabaseName)), FSessionName(std::move(SessionName)), FArchive(Archive) {}

std::vector<TLostFile> TArchiveIntegrity::FindLostFiles() {
  std::set<TKey> known;
  ForEachRow(FEngine, FDatabaseName, FSessionName, "SELECT NodeID, FilePath, Filename FROM NodeFiles",
             [&](engine::sql::TZYRQuery& Q) {
               const std::string name = Fold(Q.GetField(2).GetAsString());
               // A NodeFiles row gives two keys, one by NodeID and one by FilePath, and a file
               // matching either is kept. With NodeID 12 and FilePath "\7\", a file of that name
               // is known in folder 12 and in folder 7.
               known.emplace(Q.GetField(0).GetAsString(), name);
               known.emplace(Fold(FolderOf(Q.GetField(1).GetAsString())), name);
             });
  ForEachRow(FEngine, FDatabaseName, FSessionName, "SELECT NodeID, Filename FROM NodePictures",
             [&](engine::sql::TZYRQuery& Q) {
               // Only the last part of the picture's path counts, since the row may name a file
               // outside the archive: "C:\pics\a.jpg" of node 5 becomes the key 5 and "a.jpg".
               known.emplace(Q.GetField(0).GetAsString(), Fold(NameOf(Q.GetField(1).GetAsString())));
             });

  // The folder names are collected and this search closed before the folders are searched
  // themselves. Files directly in the root are not looked at.
  std::vector<std::string> folders;
  archive::TKBXSearchRec rec;
  for (int32_t r = FArchive.FindFirst("\\*.*", archive::faAnyFile, rec); r == 0; r = FArchive.FindNext(rec))
    if ((rec.Attr & archive::faDirectory) != 0 && rec.Name != "." && rec.Name != "..") folders.push_back(rec.Name);
  FArchive.FindClose(rec);

  std::vector<TLostFile> lost;
  for (const std::string& folder : folders) {
    archive::TKBXSearchRec entry;
    for (int32_t r = FArchive.FindFirst("\\" + folder + "\\*.*", archive::faAnyFile, entry); r == 0;
         r = FArchive.FindNext(entry)) {
      // The search goes one level deep: directories inside a folder are skipped, and so are the
      // archive's temporary entries, which no row is expected to name.
      if ((entry.Attr & archive::faDirectory) != 0 || archive::IsTemporaryEntryName(entry.Name)) continue;
      if (known.count({Fold(folder), Fold(entry.Name)}) == 0) lost.push_back({folder, entry.Name, entry.FullSize});
    }
    FArchive.FindClose(entry);
  }
  return lost;
}

int32_t TArchiveIntegrity::Run(const std::function<void(int32_t NodeID)>& AddTreeItem) {
  const std::vector<TLostFile> lost = FindLostFiles();
  if (lost.empty()) return -1;

  auto table = [&](const char* Name) {
    auto t = std::make_unique<engine::sql::TZYRTable>(FEngine);
    t->SetDatabaseName(FDatabaseName);
    t->SetSessionName(FSessionName);
    t->SetTableName(Name);
    t->Open();
    return t;
  };
  auto nodes = table("NodeData");
  nodes->Append();
  nodes->FieldByName("Nodetype").SetAsString("Files");
  nodes->Post();
  // The id is read only after Post, and it names the archive folder as well: node 31 gets "\31\".
  const int32_t id = nodes->FieldByName("NodeID").GetAsInteger();
  nodes->Close();

  FArchive.SetCurrentDir("\\");
  const std::string folder = "\\" + std::to_string(id) + "\\";
  if (!FArchive.ForceDirectories(folder))
    throw std::runtime_error("Cannot create the archive folder " + folder);
  auto files = table("NodeFiles");
  for (const TLostFile& f : lost) {
    // Lost files of one name from two folders each keep their bytes.
    std::string name = f.Name;
    // The first "a.txt" keeps its name, the next becomes "(2) a.txt" and a third "(3) a.txt".
    for (int n = 2; FArchive.FileExists(folder + name); ++n) name = "(" + std::to_string(n) + ") " + f.Name;
    // The file moves first: a row never points at a file that is not there,
    // and a file moved without its row is found again by the next check.
    if (!FArchive.MoveFile("\\" + f.Folder + "\\" + f.Name, folder + name))
      throw std::runtime_error("Cannot move the archive file \\" + f.Folder + "\\" + f.Name);
    files->Append();
    files->FieldByName("FilePath").SetAsString(folder);
    files->FieldByName("Filename").SetAsString(Cut(name, 250));
    files->FieldByName("FilenameOnly").SetAsString(Cut(name, 50));
    files->FieldByName("FileSize").SetAsString(SizeText(f.Size).toStdString());
    files->FieldByName("NodeID").SetAsInteger(id);
    files->Post();
  }
  files->Close();
  // Reached only when every file has its row; an exception above leaves the tree without the new
  // item.
  if (AddTreeItem) AddTreeItem(id);
  return id;
}

}  // namespace kv::organizer
