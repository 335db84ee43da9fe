// Screenshots of the restore window at the scale the test runs with (100 %,
// and 200 % through QT_SCALE_FACTOR) under a light and a dark desktop
// palette, saved in the build folder: no text is clipped or unreadable.
#include <gtest/gtest.h>

#include "platform/ui/ScriptedDialogService.h"
#include "restore/Form1.h"
#include "tests/platform/ui/QtTestApp.h"
#include "tests/restore/FakeRestoreArchive.h"
#include "tests/support/Screenshot.h"


namespace kv::restore {
namespace {

using kv::test::TLook;

TEST(RestoreScreenshots, TheWindowShowsItsTextWholeAndReadable) {
  kv::testing::TestApp();
  for (TLook look : {TLook::Light, TLook::Dark}) {
    SCOPED_TRACE(kv::test::LookName(look));
    kv::test::UseDesktopLook(look);
    kv::ui::TScriptedDialogService dialogs;
    test::TFakeRestoreArchive archive;
    TForm1 form(dialogs, archive, "/media/backup/Backup.exe");
    for (const std::string& f : kv::test::Screenshot(&form, "Form1", look)) ADD_FAILURE() << f;
  }
  kv::test::UseDesktopLook(TLook::Light);
}

}  // namespace
}  // namespace kv::restore
