// The settings read at start: by key, else by the section's first line; a missing or
// non-integer value writes its default back, and without a collection
// nothing after the Database section is read or written.
#include <gtest/gtest.h>

#include <QFile>
#include <stdexcept>

#include "organizer/app/StartupSettings.h"
#include "tests/support/TempDir.h"

namespace kv::organizer {
namespace {

TEST(StartupSettingsTest, Cases) {
  // Each case gives the file's text before reading, the text expected afterwards and the values
  // expected from it.
  const struct {
    const char* Name;
    QByteArray Before, After;  // After empty: the file is unchanged
    bool Opened;
    // Empty when the file has no usable integer, even though the default 0 is then written to the
    // file: "Report" and 99999999999 both give no value, while -2 is kept.
    std::optional<int> Display;
    // 0 gives false, 1 and +1 give true. Other integers, such as 7 and -1, give no value, yet
    // their lines stay untouched.
    std::optional<bool> Skins;
    // True when the Tips section is missing; "False", a lower-case "true" and an empty value all
    // give false.
    bool Tips;
    QString Host;
  } Cases[] = {
      {"no Database lines: nothing else read or written", "[Database]\n[ListView]\nDisplay=q\n", "", false, {}, {},
       true, ""},
      {"an empty location counts as none", "[Database]\nLocation=\n", "", false, {}, {}, true, ""},
      {"missing sections get their defaults", "[Database]\nLocation=/a.adb\n",
       "[Database]\nLocation=/a.adb\n[ListView]\nDisplay=0\nMode=Icons\n[Skin]\nSkinned=1\n[Updates]\nWebsite=\n",
       true, {}, {}, true, ""},
      {"values by key, wherever their lines",
       "[Database]\nOther=/b.adb\nLocation=/a.adb\n[ListView]\nMode=1\nDisplay=1\n[Skin]\nX=1\nskinned=0\n"
       "[Tips]\nA=True\nShowAtStart=False\n[Updates]\nX=y\nWebsite=updates.example\n",
       "", true, 1, false, false, "updates.example"},
      {"a section without its key gives its first line's value",
       "[Database]\nOther=/a.adb\n[ListView]\nMode=1\nX=0\n[Skin]\nX=0\n[Tips]\nShow=False\n"
       "[Updates]\nHost=updates.example\n",
       "", true, 1, false, false, "updates.example"},
      {"a display that is no integer is written back in place",
       "[Database]\nLocation=/a.adb\n[ListView]\nDisplay=Report\nMode=Report\n[Skin]\nSkinned=7\n[Tips]\nShowAtStart=true\n"
       "[Updates]\nWebsite=\n",
       "[Database]\nLocation=/a.adb\n[ListView]\nDisplay=0\nMode=Icons\n[Skin]\nSkinned=7\n[Tips]\nShowAtStart=true\n"
       "[Updates]\nWebsite=\n",
       true, {}, {}, false, ""},
      {"numbers past an int, blanks and signs: only whole ints in range count",
       "[Database]\nLocation= /a.adb \n[ListView]\nDisplay=99999999999\n[Skin]\nSkinned= -1 \n[Tips]\nShowAtStart=\n"
       "[Updates]\nWebsite\n",
       "[Database]\nLocation= /a.adb \n[ListView]\nDisplay=0\nMode=Icons\n[Skin]\nSkinned= -1 \n[Tips]\nShowAtStart=\n"
       "[Updates]\nWebsite\n",
       true, {}, {}, false, ""},
      {"a negative display is an integer and is kept", "[Database]\nLocation=/a.adb\n[ListView]\nDisplay=-2\n[Skin]\n"
       "Skinned=+1\n[Updates]\nWebsite=h\n", "", true, -2, true, true, "h"},
      {"garbage bytes in a value are no integer",
       QByteArray("[Database]\nLocation=/a.adb\n[ListView]\nDisplay=1\xFF\n[Skin]\nSkinned=1\n[Updates]\nWebsite=h\n", 86),
       QByteArray("[Database]\nLocation=/a.adb\n[ListView]\nDisplay=0\nMode=Icons\n[Skin]\nSkinned=1\n[Updates]\nWebsite=h\n"),
       true, {}, true, true, "h"},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Name);
    // A new folder for each case, so no file is carried over from the one before.
    kv::test::TempDir Dir;
    const QString Name = QString::fromStdString(Dir / "Plumbex.ini");
    {
      // The inner block closes the file, so its bytes are on disk before the settings are read.
      QFile F(Name);
      ASSERT_TRUE(F.open(QIODevice::WriteOnly));
      F.write(C.Before);
    }
    const kv::ui::settings::TSettingsFile File(Name);
    QString Opened;
    // The callback stands in for opening the collection and notes the location it is given. Opened
    // stays empty if it is not called, which is how the next check tells the two outcomes apart.
    const TStartupSettings S = ReadStartupSettings(File, [&](const QString& L) { Opened = L; });
    EXPECT_EQ(!Opened.isEmpty(), C.Opened);
    EXPECT_EQ(S.DatabaseLocation, Opened);
    EXPECT_EQ(S.ListViewDisplay, C.Display);
    EXPECT_EQ(S.SkinsOn, C.Skins);
    EXPECT_EQ(S.ShowTips, C.Tips);
    EXPECT_EQ(S.UpdatesHost, C.Host);
    QFile F(Name);
    ASSERT_TRUE(F.open(QIODevice::ReadOnly));
    // Compares every byte, so the order of lines, blanks and untouched sections count too. With
    // Display=Report, the file must come back with Display=0 and Mode=Icons in the same places and
    // Skinned=7 as it was.
    EXPECT_EQ(F.readAll(), C.After.isEmpty() ? C.Before : C.After);
  }
}

// A failure to open the collection ends the reading there.
TEST(StartupSettingsTest, FailedOpeningReadsNoFurther) {
  kv::test::TempDir Dir;
  const QString Name = QString::fromStdString(Dir / "Plumbex.ini");
  const kv::ui::settings::TSettingsFile File(Name);
  // This makes the file, which does not exist in the new folder until now.
  File.WriteString("Database", "Location", "/gone.adb");
  // The callback's exception must come out of ReadStartupSettings and not be swallowed there.
  EXPECT_THROW(ReadStartupSettings(File, [](const QString&) { throw std::runtime_error("cannot open"); }),
               std::runtime_error);
  // No ListView, Skin or Updates section has been added, although a successful opening with the
  // same single line would have written their defaults.
  EXPECT_EQ(File.Load().Serialize(), "[Database]\nLocation=/gone.adb\n");
}

}  // namespace
}  // namespace kv::organizer
