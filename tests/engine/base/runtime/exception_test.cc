/*
 * Pins the message text of EZYRException for both ways to build it, the constructor with ready
 * text and CreateFmt with a format and arguments.
 */
#include "engine/base/runtime/ZYRException.h"

#include <gtest/gtest.h>

namespace kv::engine {
namespace {

TEST(EZYRException, MessageForms) {
  struct Case {
    EZYRException e;
    int32_t code;
    const char* message;
  };
  // Missing, mistyped or surplus arguments do not raise a second error: the raw format is kept and
  // "Arguments are invalid!" is added. The four-digit code 2011 is padded to five places, with a
  // zero by the constructor and with a space by CreateFmt.
  const Case cases[] = {
      {EZYRException(30001, "Invalid pointer"), 30001, "Invalid pointer - Native error: 30001"},
      {EZYRException::CreateFmt(10105, "Cannot open file. FileName = %s, Mode = %d", "a.adb", 64),
       10105, "Cannot open file. FileName = a.adb, Mode = 64 - Native error: 10105"},
      {EZYRException::CreateFmt(10105, "Cannot open file. FileName = %s, Mode = %d", "a.adb"), 10105,
       "Cannot open file. FileName = %s, Mode = %d Arguments are invalid! - Native error: 10105"},
      {EZYRException::CreateFmt(10105, "Mode = %d", "text"), 10105,
       "Mode = %d Arguments are invalid! - Native error: 10105"},
      {EZYRException::CreateFmt(10105, "Mode", 1), 10105, "Mode Arguments are invalid! - Native error: 10105"},
      {EZYRException(2011, "Parse"), 2011, "Parse - Native error: 02011"},
      {EZYRException::CreateFmt(2011, "Parse %d", int64_t{1} << 40), 2011,
       "Parse 1099511627776 - Native error:  2011"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.e.NativeError(), c.code);
    EXPECT_STREQ(c.e.what(), c.message);
  }
}

}  // namespace
}  // namespace kv::engine
