// The restore flow behind Extract: password questions, overwrite questions,
// refusals and the error texts, driven through the scripted dialog service.
#include <gtest/gtest.h>

#include <QDir>

#include "platform/ui/ScriptedDialogService.h"
#include "restore/RestoreExtractor.h"
#include "tests/restore/FakeRestoreArchive.h"

namespace kv::restore {
namespace {

using kv::restore::test::TFakeRestoreArchive;
using kv::ui::TDialogKind;
using kv::ui::TModalResult;
using kv::ui::TMsgDlgType;
using kv::ui::TScriptedDialogService;
using Strings = std::vector<std::string>;

const std::string kOwn = "/media/backup/Backup.exe";

struct Flow {
  TScriptedDialogService Dialogs;
  TFakeRestoreArchive Archive;
  TRestoreExtractor Extractor{Dialogs, Archive, kOwn};

  // A protected archive, and a first try with a wrong password that is refused.
  void ProtectAndTryWrong(const std::string& Password, const QString& Wrong) {
    Archive.Encrypted = true;
    Archive.Password = Password;
    Dialogs.AnswerInput(Wrong);
    Dialogs.AnswerMessage(TModalResult::mrOk);
  }
};

TEST(RestoreExtractorTest, UnprotectedArchiveExtractsWithoutAsking) {
  for (bool Tick : {false, true}) {
    Flow F;
    EXPECT_EQ(F.Extractor.Extract("/home/u/restored/", Tick), TExtractOutcome::eoExtracted);
    EXPECT_TRUE(F.Dialogs.Shown().empty());
    // Not ticked: every existing file is asked about (rule 2); ticked: replaced (rule 0).
    EXPECT_EQ(F.Archive.Calls, Strings({"encrypted", "open ", std::string("export /home/u/restored ") +
                                                                   (Tick ? "0" : "2"),
                                        "close"}));
  }
}

// The password box is masked and keeps the last text typed; a wrong password
// is said to be wrong and asked again; the accepted one opens the archive.
TEST(RestoreExtractorTest, PasswordAskedUntilAccepted) {
  Flow F;
  F.ProtectAndTryWrong("right one", "wrong");
  F.Dialogs.AnswerInput("right one");
  EXPECT_EQ(F.Extractor.Extract("/dest", false), TExtractOutcome::eoExtracted);
  EXPECT_EQ(F.Archive.Calls,
            Strings({"encrypted", "check wrong", "check right one", "open right one", "export /dest 2", "close"}));
  const auto& Shown = F.Dialogs.Shown();
  ASSERT_EQ(Shown.size(), 3u);
  for (size_t I : {0u, 2u}) {
    EXPECT_EQ(Shown[I].Kind, TDialogKind::dkInput);
    EXPECT_EQ(Shown[I].Caption, "Enter password");
    EXPECT_EQ(Shown[I].Text, "Password: ");
    EXPECT_TRUE(Shown[I].Masked);
  }
  EXPECT_EQ(Shown[0].Value, "");
  EXPECT_EQ(Shown[2].Value, "wrong");
  EXPECT_EQ(Shown[1].Text, "Wrong password.");
  EXPECT_EQ(Shown[1].DlgType, TMsgDlgType::mtError);
  EXPECT_EQ(F.Dialogs.Unanswered(), 0);

  // The next extraction starts again from an empty password.
  F.Dialogs.AnswerInput("right one");
  EXPECT_EQ(F.Extractor.Extract("/dest", false), TExtractOutcome::eoExtracted);
  EXPECT_EQ(F.Dialogs.Shown().back().Value, "");
}

TEST(RestoreExtractorTest, CancellingThePasswordDoesNothing) {
  Flow F;
  F.ProtectAndTryWrong("pw", "nope");
  F.Dialogs.CancelInput();
  EXPECT_EQ(F.Extractor.Extract("/dest", true), TExtractOutcome::eoCancelled);
  EXPECT_EQ(F.Archive.Calls, Strings({"encrypted", "check nope"}));
  EXPECT_EQ(F.Dialogs.Pending(), 0u);
}

// Every failure is shown with what failed, the archive is closed once it was
// opened, and nothing counts as extracted.
TEST(RestoreExtractorTest, FailuresSayWhatFailed) {
  struct Case {
    const char* Name;
    const char* Dest;
    void (*Setup)(TFakeRestoreArchive&);
    TMsgDlgType Type;
    std::string Text;
    Strings Calls;
  };
  const Case Cases[] = {
      {"empty destination", "  ", [](TFakeRestoreArchive&) {}, TMsgDlgType::mtWarning,
       "Select a destination folder first.", {}},
      {"no archive", "/d", [](TFakeRestoreArchive& A) { A.FailProtectionTest = "File Backup.exe has corrupted header."; },
       TMsgDlgType::mtError, "Cannot open file '" + kOwn + "'\r\nFile Backup.exe has corrupted header.",
       {"encrypted"}},
      {"damaged archive", "/d", [](TFakeRestoreArchive& A) { A.FailOpen = "page 7 is damaged"; },
       TMsgDlgType::mtError, "Cannot open file '" + kOwn + "'\r\npage 7 is damaged", {"encrypted", "open ", "close"}},
      {"file not writable", "/d", [](TFakeRestoreArchive& A) { A.FailExport = "cannot write /d/a.txt"; },
       TMsgDlgType::mtError, "Cannot extract the archive into '/d'\r\ncannot write /d/a.txt",
       {"encrypted", "open ", "export /d 2", "close"}},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Name);
    Flow F;
    C.Setup(F.Archive);
    F.Dialogs.AnswerMessage(TModalResult::mrOk);
    EXPECT_EQ(F.Extractor.Extract(C.Dest, false), TExtractOutcome::eoFailed);
    ASSERT_EQ(F.Dialogs.Shown().size(), 1u);
    EXPECT_EQ(F.Dialogs.Shown()[0].DlgType, C.Type);
    EXPECT_EQ(F.Dialogs.Shown()[0].Text.toStdString(), C.Text);
    EXPECT_EQ(F.Dialogs.Shown()[0].Buttons, kv::ui::mbOK);
    EXPECT_EQ(F.Archive.Calls, C.Calls);
  }
}

// Yes and No answer one file each; All answers the rest of that extraction
// only; the question names both files on two lines.
TEST(RestoreExtractorTest, OverwriteQuestionsWithAll) {
  Flow F;
  F.Archive.Existing = {{"/d/a", "\\a"}, {"/d/b", "\\b"}, {"/d/c", "\\c"}, {"/d/e", "\\x\\e"}};
  F.Dialogs.AnswerMessage(TModalResult::mrYes);
  F.Dialogs.AnswerMessage(TModalResult::mrNo);
  F.Dialogs.AnswerMessage(TModalResult::mrAll);
  EXPECT_EQ(F.Extractor.Extract("/d", false), TExtractOutcome::eoExtracted);
  EXPECT_EQ(F.Archive.Replaced, Strings({"/d/a", "/d/c", "/d/e"}));
  ASSERT_EQ(F.Dialogs.Shown().size(), 3u);
  EXPECT_EQ(F.Dialogs.Shown()[2].Text, "Overwrite /d/c\r\nWith file \\c");
  EXPECT_EQ(F.Dialogs.Shown()[2].DlgType, TMsgDlgType::mtConfirmation);
  EXPECT_EQ(F.Dialogs.Shown()[2].Buttons, kv::ui::mbYes | kv::ui::mbNo | kv::ui::mbAll);

  // A new extraction forgets the earlier All; closing the box means No.
  F.Archive.Replaced.clear();
  F.Dialogs.AnswerMessage(TModalResult::mrNo);
  F.Dialogs.AnswerMessage(TModalResult::mrCancel);
  F.Dialogs.AnswerMessage(TModalResult::mrYes);
  F.Dialogs.AnswerMessage(TModalResult::mrNo);
  EXPECT_EQ(F.Extractor.Extract("/d", false), TExtractOutcome::eoExtracted);
  EXPECT_EQ(F.Archive.Replaced, Strings({"/d/c"}));
  EXPECT_EQ(F.Dialogs.Unanswered(), 0);
}

// A stored file with its own password is asked for in a masked box naming
// it, starting empty (not with the archive's password) and keeping the last
// try; giving up ends the extraction with the archive's error.
TEST(RestoreExtractorTest, OwnPasswordOfAStoredFile) {
  Flow F;
  F.ProtectAndTryWrong("archive pw", "nope");
  F.Dialogs.AnswerInput("archive pw");
  F.Archive.OwnPasswords = {{"\\docs\\a.txt", "A"}, {"\\b.txt", "B"}};
  F.Dialogs.AnswerInput("x");
  F.Dialogs.AnswerInput("A");
  F.Dialogs.CancelInput();
  F.Dialogs.AnswerMessage(TModalResult::mrOk);
  EXPECT_EQ(F.Extractor.Extract("/d", false), TExtractOutcome::eoFailed);
  EXPECT_EQ(F.Archive.Opened, Strings({"\\docs\\a.txt"}));
  const auto& Shown = F.Dialogs.Shown();
  ASSERT_EQ(Shown.size(), 7u);
  EXPECT_EQ(Shown[3].Caption, "Password for \"\\docs\\a.txt\"");
  EXPECT_EQ(Shown[3].Text, "Enter password: ");
  EXPECT_TRUE(Shown[3].Masked);
  EXPECT_EQ(Shown[3].Value, "");
  EXPECT_EQ(Shown[4].Value, "x");
  EXPECT_EQ(Shown[5].Caption, "Password for \"\\b.txt\"");
  EXPECT_EQ(Shown[5].Value, "");
  EXPECT_EQ(Shown[6].Text, "Cannot extract the archive into '/d'\r\nunable to open file \"\\b.txt\"");
}

// Entries the archive left out are listed, and the window stays open; those
// extracted under another name or time are listed apart, and alone they end
// the extraction as done.
TEST(RestoreExtractorTest, ProblemsAreReportedByWhatBecameOfTheEntry) {
  const TRestoreArchive::TProblem Evil{"\\..\\evil", "unsafe name"}, Odd{"\\a\x01b", "unsafe name"},
      Dup{"\\a.txt", "another entry of this folder has the same name; extracted as \"a (2).txt\"", true};
  const std::string Missing = "These entries were not extracted:\r\n\\..\\evil - unsafe name\r\n\\a\x01b - unsafe name";
  const std::string Otherwise =
      "These entries were extracted under another name or with another time:\r\n\\a.txt - another entry of this "
      "folder has the same name; extracted as \"a (2).txt\"";
  struct Case {
    std::vector<TRestoreArchive::TProblem> problems;
    TExtractOutcome outcome;
    TMsgDlgType type;
    std::string text;
  } cases[] = {
      {{Evil, Odd}, TExtractOutcome::eoFailed, TMsgDlgType::mtWarning, Missing},
      {{Dup}, TExtractOutcome::eoExtracted, TMsgDlgType::mtInformation, Otherwise},
      {{Evil, Dup, Odd}, TExtractOutcome::eoFailed, TMsgDlgType::mtWarning, Missing + "\r\n\r\n" + Otherwise},
  };
  for (const auto& c : cases) {
    Flow F;
    F.Archive.Problems = c.problems;
    F.Dialogs.AnswerMessage(TModalResult::mrOk);
    EXPECT_EQ(F.Extractor.Extract("/d", false), c.outcome);
    ASSERT_EQ(F.Dialogs.Shown().size(), 1u);
    EXPECT_EQ(F.Dialogs.Shown()[0].DlgType, c.type);
    EXPECT_EQ(F.Dialogs.Shown()[0].Text, QString::fromStdString(c.text));
    EXPECT_EQ(F.Archive.Calls.back(), "close");
  }
}

// A deep path is cut in the middle so the entry's own name stays in view.
TEST(RestoreExtractorTest, LongPathsKeepTheirNames) {
  QString Deep;
  for (int I = 0; I < 40; ++I) Deep += QStringLiteral("\\folder") + QString::number(I);
  const QString LongName = QStringLiteral("\\") + QString(120, QChar('n')) + QStringLiteral(".txt");
  const QString Smile = QString::fromUtf8("\xF0\x9F\x98\x80");  // one character, two UTF-16 units
  struct Case {
    QString path;
    int max;
    QString expected;
  } cases[] = {
      {QStringLiteral("\\short\\name.txt"), 80, QStringLiteral("\\short\\name.txt")},
      {Deep + QStringLiteral("\\photo.raw"), 80, Deep.left(69) + QChar(0x2026) + QStringLiteral("\\photo.raw")},
      {Deep + LongName, 80, LongName.left(39) + QChar(0x2026) + LongName.right(40)},
      {QString(30, QChar('x')) + Smile + QString(10, QChar('y')) + QStringLiteral("\\n"), 34, QString(30, QChar('x')) + QChar(0x2026) + QStringLiteral("\\n")},
  };
  for (const auto& c : cases) {
    const QString Got = ElideEntryPath(c.path, c.max);
    EXPECT_EQ(Got, c.expected) << Got.toStdString();
    EXPECT_LE(Got.size(), c.max);
  }
  // The message box shows the elided path.
  Flow F;
  F.Archive.Problems = {{(Deep + QStringLiteral("\\photo.raw")).toStdString(), "its size is damaged"}};
  F.Dialogs.AnswerMessage(TModalResult::mrOk);
  F.Extractor.Extract("/d", false);
  ASSERT_EQ(F.Dialogs.Shown().size(), 1u);
  EXPECT_TRUE(F.Dialogs.Shown()[0].Text.endsWith(QChar(0x2026) + QStringLiteral("\\photo.raw - its size is damaged")));
}

TEST(RestoreExtractorTest, RelativeDestinationIsMadeAbsolute) {
  Flow F;
  EXPECT_EQ(F.Extractor.Extract("sub/../restored", false), TExtractOutcome::eoExtracted);
  EXPECT_EQ(F.Archive.Calls[2], "export " + QDir::current().absoluteFilePath("restored").toStdString() + " 2");
}

}  // namespace
}  // namespace kv::restore
