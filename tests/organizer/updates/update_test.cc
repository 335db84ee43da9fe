// The update check over a fake site: only HTTPS addresses are read, the
// control file's version decides, and the download page is only offered to
// the browser; nothing is downloaded or run.
#include <gtest/gtest.h>

#include "organizer/updates/UpdateCommand.h"
#include "tests/organizer/app/MainWindowSamples.h"

namespace kv::organizer::updates {
namespace {

using organizer::testing::TMainWindow;
using ui::TModalResult;

TEST(Updates, TheCheckAddressIsHttpsOnly) {
  struct Case {
    const char* Website;
    const char* Address;  // "" refused
  } cases[] = {
      {"updates.example.org", "https://updates.example.org/Quenlet/Update.inf"},
      {"https://example.org/kv/", "https://example.org/kv/Quenlet/Update.inf"},
      {"  example.org:8443 ", "https://example.org:8443/Quenlet/Update.inf"},
      {"http://example.org", ""},
      {"ftp://example.org", ""},
      {"", ""},
      {"https://", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Website);
    // Declared inside the loop, so a message from one case cannot count for the next.
    QString error;
    EXPECT_EQ(CheckAddress(c.Website, error).toString(), c.Address);
    // The first character of Address is zero only for "", so this demands an error for each
    // refused site and none for an accepted one.
    EXPECT_EQ(error.isEmpty(), *c.Address != 0);
  }
}

// Drives the real menu action with the network and the browser replaced by recording lambdas, then
// compares the message, the fetches and the opened pages for each case.
TEST(Updates, TheControlFileDecidesAndOnlyThePageIsOpened) {
  TMainWindow M;
  auto* command = M.Window->findChild<TUpdateCommand*>();
  ASSERT_TRUE(command);
  std::vector<QUrl> fetched, opened;
  // The Fetch lambda captures both by reference, so a case takes effect by assigning them before
  // the trigger.
  QByteArray reply;
  QString failure;
  command->Fetch = [&](const QUrl& Url, QString& Error) {
    fetched.push_back(Url);
    Error = failure;
    return reply;
  };
  command->OpenPage = [&](const QUrl& Page) {
    opened.push_back(Page);
    return true;
  };
  struct Case {
    const char* Website;
    QByteArray Reply;
    const char* Failure;
    // mrNone marks a case that expects a plain message instead of a question.
    TModalResult Answer;  // of a question
    const char* Message;
    bool Opened;
  } cases[] = {
      {"updates.example.org", "Version=2.0\r\nDownload=https://example.org/get\r\n", "", TModalResult::mrYes,
       "Wrenlow 2.0 is available (this is 1.0). Open its download page https://example.org/get?", true},
      {"updates.example.org", "Version=2.0\nDownload=https://example.org/get\n", "", TModalResult::mrNo,
       "Wrenlow 2.0 is available (this is 1.0). Open its download page https://example.org/get?", false},
      {"updates.example.org", "Version=2.0\nDownload=http://example.org/get.exe\n", "", TModalResult::mrNone,
       "Wrenlow 2.0 is available (this is 1.0).", false},
      {"updates.example.org", "Version = 1.0\n", "", TModalResult::mrNone, "Wrenlow 1.0 is the newest version.", false},
      {"updates.example.org", "<html>not found</html>", "", TModalResult::mrNone,
       "The update information of https://updates.example.org/Quenlet/Update.inf cannot be read.", false},
      {"updates.example.org", "", "Host not found", TModalResult::mrNone, "The update check failed: Host not found",
       false},
      {"http://updates.example.org", "Version=2.0\n", "", TModalResult::mrNone,
       "Updates are checked only over HTTPS; the update site \"http://updates.example.org\" is not used.", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Message);
    M.Settings.WriteString("Updates", "Website", c.Website);
    reply = c.Reply;
    failure = c.Failure;
    fetched.clear();
    opened.clear();
    // Queued before the trigger, because the dialog is answered while the action runs. A plain
    // message needs an answer too, hence mrOk in place of mrNone.
    M.Dialogs.AnswerMessage(c.Answer == TModalResult::mrNone ? TModalResult::mrOk : c.Answer);
    M.Window->HelpUpdate->trigger();
    EXPECT_EQ(M.Messages().last(), c.Message);
    // The http site is refused before any fetch; a failed or unreadable reply still counts as one.
    EXPECT_EQ(fetched.size(), QString(c.Website).startsWith("http://") ? 0u : 1u);
    EXPECT_EQ(opened.size(), c.Opened ? 1u : 0u);
    // The queued answer was used up, so none is left over for the next case.
    EXPECT_EQ(M.Dialogs.Pending(), 0u);
  }
}

}  // namespace
}  // namespace kv::organizer::updates
