// The main of every test program. A program holds the tests of one folder;
// "--file=name_test" runs only the tests written in name_test.cc, so CTest
// can start each file's tests as a test of its own, in parallel with the
// others. Without it every test of the program runs.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <iostream>
#include <string>

namespace {

// The last part of a path, without the ".cc".
std::string Stem(const std::string& Path) {
  std::string name = Path.substr(Path.find_last_of('/') + 1);
  const size_t dot = name.rfind('.');
  return dot == std::string::npos ? name : name.substr(0, dot);
}

}  // namespace

// Loading a font of another size leaves fontconfig's cache behind at exit; a
// test run outside CI (without its suppression file) must not fail on it.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

int main(int argc, char** argv) {
  ::testing::InitGoogleMock(&argc, argv);
  std::string file;
  int kept = 1;
  for (int i = 1; i < argc; ++i) {
    if (std::strncmp(argv[i], "--file=", 7) == 0)
      file = argv[i] + 7;
    else
      argv[kept++] = argv[i];
  }
  argc = kept;
  argv[argc] = nullptr;
  // A filter on the command line (a death test's child gets one) chooses alone.
  if (!file.empty() && GTEST_FLAG_GET(filter) == "*") {
    const ::testing::UnitTest& all = *::testing::UnitTest::GetInstance();
    std::string filter;
    for (int s = 0; s < all.total_test_suite_count(); ++s) {
      const ::testing::TestSuite& suite = *all.GetTestSuite(s);
      for (int t = 0; t < suite.total_test_count(); ++t) {
        const ::testing::TestInfo& test = *suite.GetTestInfo(t);
        if (Stem(test.file()) != file) continue;
        if (!filter.empty()) filter += ':';
        filter += std::string(test.test_suite_name()) + "." + test.name();
      }
    }
    if (filter.empty()) {
      std::cerr << "No test of this program is written in " << file << ".cc\n";
      return 1;
    }
    GTEST_FLAG_SET(filter, filter);
  }
  return RUN_ALL_TESTS();
}
