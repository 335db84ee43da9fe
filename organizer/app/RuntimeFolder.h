// TRuntimeFolder: the private folder of one run (mode 0700, a fresh name
// made by mkdtemp), for the temporary copies the program makes: files opened
// with their application, the sheet and diagram exchange files. It goes, with
// everything in it, when the object does: at the end of the program.
#pragma once

#include <QString>

namespace kv::organizer {

class TRuntimeFolder {
 public:
  // Makes "kelvorin-XXXXXX" in Parent; throws std::runtime_error on failure.
  explicit TRuntimeFolder(const QString& Parent);
  ~TRuntimeFolder();
  TRuntimeFolder(const TRuntimeFolder&) = delete;
  TRuntimeFolder& operator=(const TRuntimeFolder&) = delete;

  // Removes the private folders that runs which ended without removing
  // theirs (a crash, a kill) left in Parent. Only for the one instance.
  static void RemoveLeftovers(const QString& Parent);

  const QString& Path() const { return FPath; }
  QString FilePath(const QString& Name) const;
  // The folder "Temp" inside, made when missing: files opened with their
  // application are copied there.
  QString TempFolder() const;

 private:
  QString FPath;  // the folder, made by mkdtemp
};

}  // namespace kv::organizer
