// The program's own file and the folder part of a path.
#include <gtest/gtest.h>

#include <filesystem>

#include "platform/os/ExecutablePath.h"

namespace kv::os {
namespace {

TEST(ExecutablePathTest, OwnFileIsThisTestProgram) {
  const std::string Own = ExecutableFileName();
  ASSERT_FALSE(Own.empty());
  EXPECT_TRUE(std::filesystem::path(Own).is_absolute());
  // Ties the test to the name of its binary: built or copied under another file name, it fails
  // here.
  EXPECT_EQ(std::filesystem::path(Own).filename(), "platform_os_tests");
  EXPECT_TRUE(std::filesystem::equivalent(Own, "/proc/self/exe"));
}

TEST(ExecutablePathTest, ExtractFilePathKeepsTheSeparator) {
  // The folder part runs through the last slash, so folder plus name gives the input back: "a/b/"
  // stays whole, and a path without a slash gives an empty folder.
  const std::pair<const char*, const char*> Cases[] = {
      {"/opt/app/Varnoth", "/opt/app/"}, {"/Varnoth", "/"}, {"Varnoth", ""}, {"a/b/", "a/b/"}, {"", ""}};
  for (const auto& [In, Want] : Cases) EXPECT_EQ(ExtractFilePath(In), Want) << In;
}

}  // namespace
}  // namespace kv::os
