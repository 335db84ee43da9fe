// TLocations: where the organizer keeps its files. The settings file
// "Plumbex.ini" lives beside the program when that folder is writable and
// holds it (a portable install), else in the user's XDG config folder. The
// per-user runtime folder holds the single-instance lock and socket and each
// run's private folder (TRuntimeFolder).
//
// KELVORIN_TEST_HOME=<folder> puts all of it in that folder: the settings
// file, the lock, the socket and the private folders. Tests use it to run
// the real program beside another copy without touching the user's files.
#pragma once

#include <QString>

namespace kv::organizer {

class TLocations {
 public:
  static constexpr char kSettingsFileName[] = "Plumbex.ini";
  static constexpr char kTestHomeVariable[] = "KELVORIN_TEST_HOME";

  // The locations for the program in ProgramFolder, from the environment.
  static TLocations FromEnvironment(const QString& ProgramFolder);
  // The same from given values (empty: not set), so the rules can be tested.
  static TLocations Resolve(const QString& ProgramFolder, const QString& TestHome, const QString& ConfigHome,
                            const QString& RuntimeDir);

  const QString& ProgramFolder() const { return FProgramFolder; }
  // A file beside the program (Varnoth, kv_xls_reader).
  QString ProgramFile(const QString& Name) const;
  // Full path of the settings file; its folder may not exist yet.
  const QString& SettingsFileName() const { return FSettingsFileName; }
  // Makes the settings file's folder (0700 when it is made); false on failure.
  bool MakeSettingsFolder() const;
  // The per-user folder of the lock, the socket and the private folders.
  // Made and checked on first use (see UserRuntimeFolder in the source).
  QString UserRuntimeFolder() const;
  // Set when KELVORIN_TEST_HOME was given.
  const QString& TestHome() const { return FTestHome; }

 private:
  QString FProgramFolder;     // folder of the running program
  QString FSettingsFileName;  // Plumbex.ini, resolved
  QString FTestHome;          // KELVORIN_TEST_HOME or empty
  QString FRuntimeDir;        // XDG_RUNTIME_DIR or empty
};

}  // namespace kv::organizer
