/*
 * Edits a tree item together with its row in the node table. Execute finds or creates the row,
 * opens it for editing and runs the dialog, whose type and notes controls are bound to that same
 * data source. bnOkClick posts the row before it accepts, so Execute afterwards has either a
 * stored row to carry over to the item, or an edit to cancel. The caption is not bound: it is
 * copied from the item before the dialog and back to it after OK.
 */
#include "organizer/windows/EditNode.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStatusBar>
#include <QVBoxLayout>

#include "archive/Parcelon.h"
#include "organizer/binding/FieldValues.h"
#include "organizer/binding/LookupComboLink.h"
#include "organizer/binding/MemoLink.h"
#include "organizer/views/pictures/PictureArchive.h"
#include "organizer/windows/EditsOnClose.h"
#include "platform/ui/DialogService.h"
#include "platform/ui/tree/widget/NodeTree.h"

namespace kv::organizer {

using kv::ui::tree::TNodeTree;

TFrmEditNode::TFrmEditNode(binding::TDataSource& NodeData, binding::TDataSource& Types, QWidget* MainWindow)
    : QDialog(MainWindow), FNodeData(NodeData) {
  setObjectName(QStringLiteral("FrmEditNode"));
  setWindowTitle(QStringLiteral("Edit Node"));
  setWindowFlag(Qt::WindowStaysOnTopHint);
  edCaption = new QLineEdit(this);
  edCaption->setObjectName(QStringLiteral("edCaption"));
  // Room for a usual caption in the window's own font; the window is sized to its content.
  edCaption->setMinimumWidth(edCaption->fontMetrics().averageCharWidth() * 32);
  cbNodeType = new QComboBox(this);
  cbNodeType->setObjectName(QStringLiteral("cbNodeType"));
  new binding::TLookupComboLink(*cbNodeType, &NodeData, "Nodetype", &Types, "NodeType", "NodeType");
  meNotes = new QPlainTextEdit(this);
  meNotes->setObjectName(QStringLiteral("meNotes"));
  new binding::TMemoLink(*meNotes, &NodeData, "Notes");
  auto* buttons = new QDialogButtonBox(this);
  bnOk = buttons->addButton(QStringLiteral("OK"), QDialogButtonBox::AcceptRole);
  bnOk->setObjectName(QStringLiteral("bnOk"));
  bnOk->setDefault(true);
  connect(bnOk, &QPushButton::clicked, this, &TFrmEditNode::bnOkClick);
  StatusBar1 = new QStatusBar(this);
  StatusBar1->setSizeGripEnabled(false);
  lbStatus0 = new QLabel(this);
  lbStatus0->setObjectName(QStringLiteral("lbStatus0"));
  lbStatus1 = new QLabel(this);
  lbStatus1->setObjectName(QStringLiteral("lbStatus1"));
  StatusBar1->addWidget(lbStatus0, 1);
  StatusBar1->addWidget(lbStatus1);

  auto* group = new QGroupBox(this);
  auto* form = new QFormLayout(group);
  form->addRow(QStringLiteral("Node:"), edCaption);
  form->addRow(QStringLiteral("Node default type"), cbNodeType);
  form->addRow(new QLabel(QStringLiteral("Notes:"), group));
  form->addRow(meNotes);
  auto* v = new QVBoxLayout(this);
  v->addWidget(group, 1);
  v->addWidget(buttons);
  v->addWidget(StatusBar1);
  // Sized to its content.
  v->setSizeConstraint(QLayout::SetMinimumSize);
}

bool TFrmEditNode::Execute(kv::ui::TDialogService& Dialogs, TNodeTree& Tree, QTreeWidgetItem* Item) {
  if (Item == nullptr || !FNodeData.Active()) return false;
  kv::engine::sql::TZYRDataSet& rows = *FNodeData.DataSet();
  const QString oldIdentifier = TNodeTree::Identifier(Item);
  bool ok = false;
  const int64_t key = oldIdentifier.toLongLong(&ok);
  bool inserted = false;
  // An identifier that is not a number, or a number without a row, leads to a new row. An empty
  // identifier fails the conversion, so the 0 it leaves in key is not searched for.
  if (!ok || !binding::LocateInt(rows, "NodeID", key)) {
    rows.Append();
    // Posted at once, so that NodeID can be read from a stored row below and given to the item.
    rows.Post();
    inserted = true;
  }
  const int64_t nodeID = rows.FieldByName("NodeID").GetAsLargeInt();
  TNodeTree::SetIdentifier(Item, QString::number(nodeID));
  // Opened before the dialog runs: bnOkClick posts only a row in the Edit state.
  rows.Edit();
  edCaption->setText(Item->text(0));
  lbStatus0->setText(QStringLiteral("ID: %1 Node: %2").arg(nodeID).arg(TNodeTree::Identifier(Item)));
  // Lent to bnOkClick for its error message while the dialog runs, and taken back afterwards.
  FDialogs = &Dialogs;
  const bool accepted = Dialogs.ShowModal(*this) == kv::ui::TModalResult::mrOk;
  FDialogs = nullptr;
  if (!accepted) {
    // The open edit is cancelled first. The delete is for a row this call inserted, and the row is
    // located again by its id, so it does not depend on where the cursor stands.
    CancelPendingEdit(&rows);
    if (inserted && binding::LocateInt(rows, "NodeID", nodeID)) rows.Delete();
    TNodeTree::SetIdentifier(Item, oldIdentifier);
    return false;
  }
  if (FArchive) {
    FArchive->SetCurrentDir("\\");
    const std::string folder = pictures::NodeFolder(nodeID);
    if (!FArchive->DirectoryExists(folder)) FArchive->CreateDir(folder);
  }
  // Read after the post, so the item takes the stored type; " Files " becomes "Files" before it is
  // used to find the image.
  const QString type = binding::FieldString(rows.FieldByName("Nodetype")).trimmed();
  TNodeTree::SetTypeName(Item, type);
  Item->setText(0, edCaption->text());
  // A negative index means the type has no image, and the item keeps the one it has.
  if (const int image = TNodeTree::ImageForType(type); image >= 0) Tree.SetImageIndex(Item, image);
  // Called last, when the item already has its new type name, caption and image.
  if (OnTyped) OnTyped(Item, type);
  return true;
}

void TFrmEditNode::bnOkClick() {
  // The row is posted here, so that a refused post keeps the window open with what was typed.
  kv::engine::sql::TZYRDataSet& rows = *FNodeData.DataSet();
  try {
    // A row that is no longer in the Edit state is not posted, and the dialog is still accepted.
    if (rows.GetState() == kv::engine::sql::TZYRDataSetState::Edit) rows.Post();
  } catch (const std::exception& e) {
    if (FDialogs) FDialogs->MessageDlg(QString::fromStdString(e.what()), kv::ui::TMsgDlgType::mtError, kv::ui::mbOK);
    return;
  }
  accept();
}

}  // namespace kv::organizer
