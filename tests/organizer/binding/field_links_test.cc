// Controls bound to the fields of a disk table's data set, driven with key
// presses and clicks: they follow every move, typing puts the data set into
// edit (insert on an empty table), what they hold is written before a post
// or a move, a failed post leaves control and record alike, closed and
// read-only data sets leave the controls disabled or read-only, two-digit
// years count from 1950, and a lookup combo stores the key of its choice.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QSpinBox>
#include <QTest>
#include <QVBoxLayout>
#include <functional>

#include "engine/base/values/ZYRDataTypesDateTime.h"
#include "organizer/binding/CheckBoxLink.h"
#include "organizer/binding/DateTimeLink.h"
#include "organizer/binding/EditLink.h"
#include "organizer/binding/LabelLink.h"
#include "organizer/binding/LookupComboLink.h"
#include "organizer/binding/MemoLink.h"
#include "organizer/binding/SpinBoxLink.h"
#include "tests/organizer/binding/BindingTestSupport.h"

namespace kv::organizer::binding::test {
namespace {

QDateTime StoredDateTime(TZYRField& Field) {
  TZYRVariant v;
  Field.GetValue(v);
  if (v.IsNull()) return {};
  const TZYRTimeStamp s = v.GetAsTimeStamp();
  return QDateTime(QDate::fromJulianDay(s.Date + 1721425), QTime::fromMSecsSinceStartOfDay(s.Time));
}

void SetStoredDateTime(TZYRField& Field, const QDateTime& D) {
  TZYRVariant v;
  v.SetAsTimeStamp(TZYRTimeStamp{int32_t(D.date().toJulianDay() - 1721425), D.time().msecsSinceStartOfDay()});
  Field.SetValue(v);
}

// A window with one bound control of each simple kind over ITEMS.
struct TItemWindow {
  QWidget Window;
  QLineEdit* Name = new QLineEdit;
  QLabel* AgeLabel = new QLabel;
  QSpinBox* Age = new QSpinBox;
  QPlainTextEdit* Notes = new QPlainTextEdit;
  QCheckBox* Done = new QCheckBox("Done");
  QDateTimeEdit* Seen = new QDateTimeEdit;
  QLineEdit* Other = new QLineEdit;  // takes the focus away

  explicit TItemWindow(TDataSource& Source) {
    auto* layout = new QVBoxLayout(&Window);
    for (QWidget* w : std::initializer_list<QWidget*>{Name, AgeLabel, Age, Notes, Done, Seen, Other})
      layout->addWidget(w);
    Age->setRange(0, 1000);
    Seen->setDisplayFormat("dd/MM/yyyy");
    new TEditLink(*Name, &Source, "NAME");
    new TLabelLink(*AgeLabel, &Source, "AGE");
    new TSpinBoxLink(*Age, &Source, "AGE");
    new TMemoLink(*Notes, &Source, "NOTES");
    new TCheckBoxLink(*Done, &Source, "DONE");
    new TDateTimeLink(*Seen, &Source, "SEEN");
    Window.show();
    QApplication::processEvents();
  }

  // What the controls show, in one line.
  std::string Shown() const {
    return (Name->text() + "|" + AgeLabel->text() + "|" + QString::number(Age->value()) + "|" +
            Notes->toPlainText() + "|" + (Done->isChecked() ? "done" : "open") + "|" +
            Seen->date().toString("dd/MM/yyyy"))
        .toStdString();
  }

  // Types Text over the whole of Edit's text, as a user selecting all first.
  static void TypeOver(QWidget* Edit, const QString& Text) {
    Edit->setFocus();
    QTest::keyClick(Edit, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(Edit, Text);
  }
};

// Three items with every simple field set.
void AddThreeItems(TFixture& F) {
  F.Items->Open();
  for (int i = 1; i <= 3; ++i) {
    F.Items->Append();
    F.Items->FieldByName("NAME").SetAsString("item" + std::to_string(i));
    F.Items->FieldByName("AGE").SetAsInteger(10 * i);
    F.Items->FieldByName("NOTES").SetAsString("line " + std::to_string(i) + "\nmore");
    TZYRVariant done;
    done.SetAsBoolean(i % 2 == 1);
    F.Items->FieldByName("DONE").SetValue(done);
    SetStoredDateTime(F.Items->FieldByName("SEEN"), QDateTime(QDate(2000 + i, i, i), QTime(8, 30)));
    F.Items->Post();
  }
  F.Items->First();
}

TEST(FieldLinks, ControlsFollowEveryMove) {
  TFixture f;
  AddThreeItems(f);
  TItemWindow w(*f.ItemsSource);
  int changes = 0, states = 0;  // what a window hears of the source
  QObject::connect(f.ItemsSource.get(), &TDataSource::DataChange, [&](TZYRField*) { ++changes; });
  QObject::connect(f.ItemsSource.get(), &TDataSource::StateChange, [&] { ++states; });
  const std::string rows[] = {"item1|10|10|line 1\nmore|done|01/01/2001", "item2|20|20|line 2\nmore|open|02/02/2002",
                              "item3|30|30|line 3\nmore|done|03/03/2003"};
  const struct {
    const char* Move;
    std::function<void()> Do;
    int Row;
  } moves[] = {
      {"open", [] {}, 0},
      {"next", [&] { f.Items->Next(); }, 1},
      {"next", [&] { f.Items->Next(); }, 2},
      {"next at the end", [&] { f.Items->Next(); }, 2},
      {"prior", [&] { f.Items->Prior(); }, 1},
      {"first", [&] { f.Items->First(); }, 0},
      {"last", [&] { f.Items->Last(); }, 2},
      {"record 2", [&] { f.Items->SetRecNo(2); }, 1},
      {"refresh", [&] { f.Items->Refresh(); }, 1},
  };
  for (const auto& m : moves) {
    SCOPED_TRACE(m.Move);
    changes = 0;
    m.Do();
    EXPECT_EQ(w.Shown(), rows[m.Row]);
    if (std::string(m.Move) != "open") EXPECT_GE(changes, 1);
    EXPECT_EQ(f.Items->GetState(), TZYRDataSetState::Browse) << "showing a row must not edit it";
  }
  // A value set through the data set shows at once, in every control of the field.
  f.Items->Edit();
  EXPECT_EQ(states, 1);
  changes = 0;
  f.Items->FieldByName("AGE").SetAsInteger(77);
  EXPECT_EQ(changes, 1);
  EXPECT_EQ(w.AgeLabel->text(), "77");
  EXPECT_EQ(w.Age->value(), 77);
  f.Items->Cancel();
  EXPECT_EQ(w.Shown(), rows[1]);
}

TEST(FieldLinks, TypingEditsAndWhatWasTypedIsPostedOrMovedAway) {
  TFixture f;
  AddThreeItems(f);
  TItemWindow w(*f.ItemsSource);
  TItemWindow::TypeOver(w.Name, "renamed");
  EXPECT_EQ(f.Items->GetState(), TZYRDataSetState::Edit);
  EXPECT_EQ(f.Item("NAME"), "item1") << "the field is written before the post, not at each key";
  w.Notes->setFocus();
  QTest::keyClick(w.Notes, Qt::Key_End, Qt::ControlModifier);
  QTest::keyClicks(w.Notes, " typed");
  w.Done->setFocus();
  QTest::keyClick(w.Done, Qt::Key_Space);
  w.Age->setFocus();
  QTest::keyClick(w.Age, Qt::Key_Up);
  f.Items->Post();
  EXPECT_EQ(w.Shown(), "renamed|11|11|line 1\nmore typed|open|01/01/2001");

  // A move posts what the controls hold, as the data set's own pending values.
  TItemWindow::TypeOver(w.Name, "moved away");
  f.Items->Next();
  EXPECT_EQ(w.Shown(), "item2|20|20|line 2\nmore|open|02/02/2002");
  // What was posted is on disk: a fresh open reads it back.
  f.Items->Close();
  f.Items->Open();
  EXPECT_EQ(w.Shown(), "moved away|11|11|line 1\nmore typed|open|01/01/2001");
}

TEST(FieldLinks, TypingIntoAnEmptyTableInsertsWithWhatWasTyped) {
  TFixture f;
  f.Items->Open();
  TItemWindow w(*f.ItemsSource);
  w.Name->setFocus();
  QTest::keyClicks(w.Name, "first");
  EXPECT_EQ(f.Items->GetState(), TZYRDataSetState::Insert);
  EXPECT_EQ(w.Name->text(), "first") << "the new record must not wipe the key typed";
  f.Items->Post();
  EXPECT_EQ(f.Items->GetRecordCount(), 1);
  EXPECT_EQ(f.Item("NAME"), "first");
}

TEST(FieldLinks, AFailedPostLeavesControlAndRecordAlike) {
  TFixture f;
  AddThreeItems(f);
  TItemWindow w(*f.ItemsSource);
  f.Items->Next();
  TItemWindow::TypeOver(w.Name, "item1");  // NAME is unique
  EXPECT_THROW(f.Items->Post(), std::exception);
  EXPECT_EQ(f.Items->GetState(), TZYRDataSetState::Edit);
  EXPECT_EQ(w.Name->text(), "item1");
  EXPECT_EQ(f.Item("NAME"), "item1") << "the control's value is the record's pending value";

  // Mended and posted again.
  TItemWindow::TypeOver(w.Name, "second");
  f.Items->Post();
  EXPECT_EQ(f.Item("NAME"), "second");
  EXPECT_EQ(w.Name->text(), "second");

  // A failed post then cancelled shows the stored values again.
  TItemWindow::TypeOver(w.Name, "item3");
  w.Notes->setFocus();
  QTest::keyClicks(w.Notes, "x");
  EXPECT_THROW(f.Items->Post(), std::exception);
  f.Items->Cancel();
  EXPECT_EQ(w.Shown(), "second|20|20|line 2\nmore|open|02/02/2002");
  EXPECT_EQ(f.Items->GetState(), TZYRDataSetState::Browse);
}

TEST(FieldLinks, ClosedAndReadOnlyDataSetsLeaveTheControlsUnchangeable) {
  TFixture f;
  AddThreeItems(f);
  f.Items->Close();
  TItemWindow w(*f.ItemsSource);
  for (QWidget* c : std::initializer_list<QWidget*>{w.Name, w.AgeLabel, w.Age, w.Notes, w.Done, w.Seen})
    EXPECT_FALSE(c->isEnabled()) << c->metaObject()->className();
  EXPECT_EQ(w.Name->text(), "");

  f.Items->SetReadOnly(true);
  f.Items->Open();
  EXPECT_TRUE(w.Name->isEnabled());
  EXPECT_TRUE(w.Name->isReadOnly());
  EXPECT_TRUE(w.Notes->isReadOnly());
  EXPECT_FALSE(w.Done->isEnabled());
  TItemWindow::TypeOver(w.Name, "no");
  EXPECT_EQ(w.Name->text(), "item1");
  EXPECT_EQ(f.Items->GetState(), TZYRDataSetState::Browse);

  // The data set refuses the edit (another session edits the row): the
  // control shows the record's value again and the refusal is reported.
  f.Items->Close();
  f.Items->SetReadOnly(false);
  f.Items->Open();
  TZYRDatabase db2(*f.Engine);
  sqltest::SetUp(db2, f.Dir.File("items.adb"), "db2");
  db2.Open();
  TTableDataSet other(*f.Engine, "ITEMS", "PK_ITEMS");
  other.SetDatabaseName("db2");
  other.Open();
  other.Edit();
  TItemWindow::TypeOver(w.Name, "refused");
  EXPECT_EQ(w.Name->text(), "item1");
  EXPECT_EQ(f.Items->GetState(), TZYRDataSetState::Browse);
  EXPECT_EQ(f.Errors.size(), 7u) << "each refused key is reported";
}

TEST(FieldLinks, ADataSetDestroyedBeforeItsSourceLeavesTheControlsDisabled) {
  TFixture f;
  AddThreeItems(f);
  TItemWindow w(*f.ItemsSource);
  EXPECT_TRUE(w.Name->isEnabled());
  f.Items.reset();
  EXPECT_EQ(f.ItemsSource->DataSet(), nullptr);
  EXPECT_FALSE(w.Name->isEnabled());
  TItemWindow::TypeOver(w.Name, "gone");  // nothing to edit, nothing touched
  EXPECT_EQ(f.ItemsSource->State(), TZYRDataSetState::Inactive);
}

TEST(FieldLinks, TwoDigitYearsCountFrom1950) {
  TFixture f;
  AddThreeItems(f);
  TItemWindow w(*f.ItemsSource);
  const struct {
    const char* Typed;
    int Year;
    bool ByReturn;  // left by Return, else by the focus going
  } cases[] = {
      {"75", 1975, false}, {"50", 1950, false}, {"49", 2049, true}, {"7", 2007, true},
      {"99", 1999, true},  {"24", 2024, false}, {"2031", 2031, false}, {"1949", 1949, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Typed);
    w.Seen->setFocus();
    w.Seen->setSelectedSection(QDateTimeEdit::YearSection);
    QTest::keyClicks(w.Seen, c.Typed);
    if (c.ByReturn) QTest::keyClick(w.Seen, Qt::Key_Return);
    else w.Other->setFocus();
    QApplication::processEvents();
    EXPECT_EQ(w.Seen->date(), QDate(c.Year, 1, 1));
    f.Items->Post();
    EXPECT_EQ(StoredDateTime(f.Items->FieldByName("SEEN")), QDateTime(QDate(c.Year, 1, 1), QTime(8, 30)))
        << "the time of day stays as stored";
  }
}

TEST(FieldLinks, ALookupComboStoresTheKeyOfItsChoice) {
  TFixture f;
  f.Kinds->Open();
  for (auto [kind, title] : {std::pair{"doc", "Document"}, {"pic", "Pictures"}, {"sheet", "Sheet"}}) {
    f.Kinds->Append();
    f.Kinds->FieldByName("KIND").SetAsString(kind);
    f.Kinds->FieldByName("TITLE").SetAsString(title);
    f.Kinds->Post();
  }
  AddThreeItems(f);
  f.Items->Edit();
  f.Items->FieldByName("KIND").SetAsString("pic");
  f.Items->Post();
  QComboBox combo;
  new TLookupComboLink(combo, f.ItemsSource.get(), "KIND", f.KindsSource.get(), "KIND", "TITLE");
  combo.show();
  EXPECT_EQ(combo.count(), 3);
  EXPECT_EQ(combo.currentText(), "Pictures");
  f.Items->Next();
  EXPECT_EQ(combo.currentIndex(), -1) << "a row without a kind shows no choice";
  f.Items->Prior();

  combo.setFocus();
  QTest::keyClick(&combo, Qt::Key_Down);
  EXPECT_EQ(f.Items->GetState(), TZYRDataSetState::Edit);
  f.Items->Post();
  EXPECT_EQ(f.Item("KIND"), "sheet");
  EXPECT_EQ(combo.currentText(), "Sheet");

  // A new row of the list is offered at once; the list's data set stays where it was.
  f.Kinds->First();
  f.Kinds->Append();
  f.Kinds->FieldByName("KIND").SetAsString("files");
  f.Kinds->FieldByName("TITLE").SetAsString("Files");
  f.Kinds->Post();
  EXPECT_EQ(combo.count(), 4);
  EXPECT_EQ(f.Kinds->FieldByName("KIND").GetAsString(), "files");
  EXPECT_EQ(combo.currentText(), "Sheet");
}

}  // namespace
}  // namespace kv::organizer::binding::test
