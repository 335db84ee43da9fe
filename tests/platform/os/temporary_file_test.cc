/*
 * Checks where temporary files go and how they are made. TmpDirOverride changes the environment of
 * the whole process, so TemporaryFolder is asked while the override of that case is alive. The
 * files are then created in a folder named after the process id, which is removed at the end.
 */
#include "platform/os/TemporaryFile.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

namespace kv::os {
namespace {

// Sets TMPDIR for one test and puts the former value back.
class TmpDirOverride {
 public:
  explicit TmpDirOverride(const char* value) {
    // The pointer from getenv may go stale once setenv or unsetenv runs, so the text is copied
    // first.
    if (const char* old = std::getenv("TMPDIR")) FOld = old;
    value ? setenv("TMPDIR", value, 1) : unsetenv("TMPDIR");
  }
  ~TmpDirOverride() { FOld ? setenv("TMPDIR", FOld->c_str(), 1) : unsetenv("TMPDIR"); }

 private:
  std::optional<std::string> FOld;
};

TEST(TemporaryFile, FolderHonoursTmpdir) {
  std::filesystem::path dir = std::filesystem::temp_directory_path() / ("kv_tmpdir_" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  struct Case {
    std::optional<std::string> tmpdir;
    std::string folder;
  };
  const Case cases[] = {
      {dir.string(), dir.string()},
      {dir.string() + "/", dir.string()},
      {dir.string() + "/missing", "/tmp"},  // not a directory: the system default
      {"", "/tmp"},
      {std::nullopt, "/tmp"},
  };
  for (const Case& c : cases) {
    TmpDirOverride env(c.tmpdir ? c.tmpdir->c_str() : nullptr);
    EXPECT_EQ(TemporaryFolder(), c.folder) << c.tmpdir.value_or("(unset)");
  }

  std::string a = CreateTemporaryFile(dir.string(), "ZYR");
  std::string b = CreateTemporaryFile(dir.string(), "ZYR");
  ASSERT_FALSE(a.empty());
  EXPECT_NE(a, b);
  // Searching backwards from position 0 can match only at the start, so this is a prefix test.
  EXPECT_EQ(a.rfind(dir.string() + "/ZYR", 0), 0u) << a;
  struct stat st;
  ASSERT_EQ(stat(a.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(st.st_size, 0);
  EXPECT_TRUE(CreateTemporaryFile(dir.string() + "/missing", "ZYR").empty());
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace kv::os
