/*
 * Builds the find window, runs a search from it and leads the user from a hit to its place in the
 * main window. SpeedButton1Click hands the text and the host's tree to FSearch under the operation
 * guard, and FillList turns FHits into rows. A row carries its index in FHits, which
 * ListView1DblClick reads back for GoTo, so the list and FHits must be cleared and filled
 * together. GoTo asks the host for the tree again and resolves the hit against its present state.
 */
#include "organizer/search/FrmFind.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QStatusBar>
#include <QStyle>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <algorithm>

#include "organizer/search/SearchHost.h"
#include "organizer/search/SearchJump.h"
#include "platform/ui/DialogService.h"
#include "platform/ui/tree/widget/NodeTree.h"

namespace kv::organizer::search {

TfrmFind::TfrmFind(engine::sql::TZYREngine& Engine, std::string DatabaseName, TOperationGuard& Guard,
                   ui::TDialogService& Dialogs, QWidget* MainWindow)
    : QDialog(MainWindow), FSearch(Engine, std::move(DatabaseName)), FGuard(Guard), FDialogs(Dialogs) {
  setObjectName(QStringLiteral("frmFind"));
  setWindowTitle(QStringLiteral("Find"));
  setModal(false);
  resize(466, 342);

  auto* top = new QHBoxLayout;
  top->addWidget(new QLabel(QStringLiteral("Search:"), this));
  ComboBox1 = new QComboBox(this);
  ComboBox1->setObjectName(QStringLiteral("ComboBox1"));
  ComboBox1->setEditable(true);
  // SpeedButton1Click adds the searched texts itself; the combo box's own insertion on Enter would
  // add them a second way.
  ComboBox1->setInsertPolicy(QComboBox::NoInsert);
  ComboBox1->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  top->addWidget(ComboBox1, 1);
  SpeedButton1 = new QToolButton(this);
  SpeedButton1->setObjectName(QStringLiteral("SpeedButton1"));
  SpeedButton1->setAutoRaise(true);
  SpeedButton1->setIcon(style()->standardIcon(QStyle::SP_FileDialogContentsView));
  SpeedButton1->setToolTip(QStringLiteral("Search"));
  top->addWidget(SpeedButton1);

  ListView1 = new QTreeWidget(this);
  ListView1->setObjectName(QStringLiteral("ListView1"));
  ListView1->setRootIsDecorated(false);
  ListView1->setUniformRowHeights(true);
  ListView1->setColumnCount(6);
  ListView1->setHeaderLabels({QStringLiteral("Heading/Filename"), QStringLiteral("Filename"), QStringLiteral("Node"),
                              QStringLiteral("Node"), QStringLiteral("FileID"), QStringLiteral("Item")});
  // The designed widths, widened where a heading needs more.
  const int widths[] = {150, 150, 75, 25, 25, 10};
  // A column set to 25 whose heading needs 40 gets 40, while one set to 150 with the same need
  // keeps 150.
  for (int i = 0; i < 6; ++i)
    ListView1->setColumnWidth(i, std::max(widths[i], ListView1->header()->sectionSizeHint(i)));

  auto* status = new QStatusBar(this);
  status->setSizeGripEnabled(false);
  ContentSearch = new QCheckBox(QStringLiteral("Content Search"), this);
  ContentSearch->setObjectName(QStringLiteral("ContentSearch"));
  status->addWidget(ContentSearch);
  Progress = new QProgressBar(this);
  Progress->setRange(0, 100);
  Progress->setVisible(false);
  status->addPermanentWidget(Progress);
  bnCancel = new QPushButton(QStringLiteral("Cancel"), this);
  bnCancel->setObjectName(QStringLiteral("bnCancel"));
  bnCancel->setVisible(false);
  status->addPermanentWidget(bnCancel);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 4, 0, 0);
  // The window's layout has no side margins, so the list and the status bar reach the edges; the
  // wrapper gives the search row margins of its own.
  auto* topMargins = new QWidget(this);
  topMargins->setLayout(top);
  layout->addWidget(topMargins);
  layout->addWidget(ListView1, 1);
  layout->addWidget(status);

  connect(SpeedButton1, &QToolButton::clicked, this, [this] { SpeedButton1Click(); });
  // lineEdit() is null for a combo box that is not editable, so setEditable has to come first.
  connect(ComboBox1->lineEdit(), &QLineEdit::returnPressed, this, [this] { SpeedButton1Click(); });
  connect(ListView1, &QTreeWidget::itemDoubleClicked, this, [this] { ListView1DblClick(); });
  connect(bnCancel, &QPushButton::clicked, this, [this] { FCancelled = true; });
}

TfrmFind::~TfrmFind() = default;

void TfrmFind::ShowFind() {
  show();
  // The window is not modal and may be open already behind others, where show() alone would not
  // bring it forward.
  raise();
  activateWindow();
  ComboBox1->setFocus();
}

void TfrmFind::SpeedButton1Click() {
  const QString text = ComboBox1->currentText();
  // The case counts, so "Note" and "note" become two entries, while a repeated search adds none.
  if (ComboBox1->findText(text, Qt::MatchExactly | Qt::MatchCaseSensitive) < 0) ComboBox1->addItem(text);
  ComboBox1->setCurrentText(text);
  FHits.clear();
  ListView1->clear();
  ui::tree::TNodeTree* tree = FHost ? FHost->SearchTree() : nullptr;
  // The old hits are gone by now, so a search without a collection leaves an empty list and not
  // rows of an earlier one.
  if (FHost && !tree) return;  // no collection open
  // Without a host the search runs on an empty tree: table rows can still match, but there are no
  // node captions to find.
  const TSearchTree searchTree = tree ? TSearchTree(*tree) : TSearchTree();
  // Reset for each search, or a Cancel pressed in an earlier one would still be set.
  FCancelled = false;
  Progress->setValue(0);
  Progress->setVisible(true);
  bnCancel->setVisible(true);
  SpeedButton1->setEnabled(false);
  try {
    FGuard.Run(*this, [&] {
      // The result is not needed: after a cancel FHits holds what was found so far, and FillList
      // shows it.
      FSearch.Run(TSearchText(text), ContentSearch->isChecked(), searchTree, FHits, [this](int Percent) {
        // Tick's answer goes back to the search as its cancel flag, and the bar's update is handed
        // to the guard as a function.
        return FGuard.Tick([this, Percent] { Progress->setValue(Percent); });
      });
    });
  } catch (const std::exception& e) {
    // Catching the failure here lets the code below restore the controls and list the hits found
    // before it.
    FDialogs.MessageDlg(QString::fromUtf8(e.what()), ui::TMsgDlgType::mtError, ui::mbOK);
  }
  SpeedButton1->setEnabled(true);
  Progress->setVisible(false);
  bnCancel->setVisible(false);
  FillList();
}

void TfrmFind::FillList() {
  QList<QTreeWidgetItem*> items;
  items.reserve(qsizetype(FHits.size()));
  for (size_t i = 0; i < FHits.size(); ++i) {
    auto* item = new QTreeWidgetItem(FHits[i].Columns());
    // The hit's number travels with the item and does not depend on the row where the item is
    // shown.
    item->setData(0, Qt::UserRole, qulonglong(i));
    items.append(item);
  }
  // The list takes ownership of the items and deletes them in its clear() at the next search.
  ListView1->addTopLevelItems(items);
}

void TfrmFind::ListView1DblClick() {
  QTreeWidgetItem* item = ListView1->currentItem();
  if (!item) return;
  const size_t index = size_t(item->data(0, Qt::UserRole).toULongLong());
  // Guards against an index beyond the present FHits.
  if (index < FHits.size()) GoTo(FHits[index]);
}

void TfrmFind::GoTo(const TSearchHit& Hit) {
  ui::tree::TNodeTree* tree = FHost ? FHost->SearchTree() : nullptr;
  if (!tree) return;
  // The tree may have changed since the search. A hit that no longer resolves does nothing, and
  // the window stays open.
  const std::optional<TSearchJump> jump = ResolveHit(Hit, *tree);
  if (!jump) return;
  // Selecting the node is common to all kinds, and for a caption hit it is the whole jump.
  FHost->SelectNode(jump->Item);
  // A file or picture: the main window comes back before the file list or
  // the picture grid takes the focus.
  switch (Hit.Kind) {
    case THitKind::Files:
      hide();
      // The tree's focus comes before ShowFile, and the return skips the shared ending, which
      // would give the focus back to the tree.
      FHost->FocusTree();
      FHost->ShowFile(Hit.RowID, Hit.FileName);
      return;
    case THitKind::Pictures:
      hide();
      FHost->FocusTree();
      FHost->ShowPicture(Hit.RowID);
      return;
    case THitKind::Document:
      FHost->ShowDocument();
      break;
    case THitKind::Nodes:
      break;
  }
  // Reached by document and caption hits only; both end with the focus on the tree.
  hide();
  FHost->FocusTree();
}

}  // namespace kv::organizer::search
