/*
 * Binds a rich-text editor to the current row's document field and keeps the row's zoom and layout
 * in step with what the editor shows. Values go from row to editor in ActiShowmodeExecute, and
 * back through the editor's ZoomChanged and LayoutChanged signals. FApplying is set while the view
 * itself applies the row's zoom or switches the layout, so that those signals do not write the row
 * again. Zoom is edited and posted at once, while a layout change leaves the row in edit until
 * something posts it. Commands such as Find or Print hand over to the editor.
 */
#include "organizer/views/document/DocumentView.h"

#include <QAction>
#include <QTextCursor>
#include <QToolBar>
#include <QVBoxLayout>

#include "organizer/binding/DataSource.h"
#include "organizer/binding/RichEditLink.h"
#include "organizer/data/DataForm.h"
#include "platform/ui/wordprocessor/editor/DocEditor.h"
#include "platform/ui/wordprocessor/editor/DocEditorPane.h"
#include "platform/ui/wordprocessor/spell/SpellChecker.h"

namespace kv::organizer::views {

using kv::engine::sql::TZYRDataSet;
using kv::ui::TMsgDlgType;
using kv::ui::TModalResult;
using kv::ui::wp::TDocLayout;

namespace {

constexpr char kData[] = "Data";
constexpr char kTextZoom[] = "TextZoom";
constexpr char kTextLayout[] = "TextLayout";
constexpr char kNormal[] = "Normal";
constexpr char kPageLayout[] = "Layout";

}  // namespace

TDocumentView::TDocumentView(TDataForm& Data, kv::ui::TDialogService& Dialogs, QWidget* Parent)
    : TDocumentView(Data.DSNodeData, Dialogs, Parent) {}

TDocumentView::TDocumentView(binding::TDataSource& NodeData, kv::ui::TDialogService& Dialogs, QWidget* Parent)
    : QWidget(Parent), FSource(NodeData), FDialogs(Dialogs) {
  setObjectName("frmDocument");
  FPane = new kv::ui::wp::TDocEditorPane(this);
  auto* Layout = new QVBoxLayout(this);
  Layout->setContentsMargins(0, 0, 0, 0);
  Layout->addWidget(FPane);
  kv::ui::wp::TDocEditor* E = Editor();
  E->SetDialogService(&FDialogs);
  E->SetPictureChooser([this] {
    QString Name;
    const kv::ui::TFileDialogOptions Options{
        tr("Insert picture"), tr("Pictures|*.png;*.jpg;*.jpeg;*.bmp;*.gif|All files|*"), {}, {}};
    return FDialogs.OpenFileDialog(Options, Name) ? Name : QString();
  });
  FLink = new binding::TRichEditLink(*E, &FSource, kData);
  // The pop-up menu and Ctrl+wheel change zoom and layout in the editor;
  // the row follows.
  connect(E, &kv::ui::wp::TDocEditor::ZoomChanged, this, [this] {
    // A zoom that comes from the row must not be written back to it.
    if (!FApplying) StoreZoom();
  });
  // The signal for the button goes out even while FApplying is set; only the recording is held
  // back.
  connect(E, &kv::ui::wp::TDocEditor::LayoutChanged, this, [this] {
    if (!FApplying) RecordLayout();
    emit LayoutImageChanged(LayoutImageIndex());
  });
  connect(E, &kv::ui::wp::TDocEditor::Entered, this, &TDocumentView::Entered);
  // Comes before SetSpellCheck, which uses ActSpelling.
  BuildToolBar();
  SetSpellCheck(true);  // spelling is checked from the start
}

TDocumentView::~TDocumentView() = default;

kv::ui::wp::TDocEditor* TDocumentView::Editor() const { return FPane->Editor(); }

void TDocumentView::BuildToolBar() {
  FToolBar = new QToolBar(tr("Document"), this);
  FToolBar->setObjectName("DocumentToolBar");
  FToolBar->hide();  // until the main window places and shows it
  auto Make = [this](const QString& Text, const char* Name, auto Slot) {
    auto* A = new QAction(Text, this);
    A->setObjectName(Name);
    connect(A, &QAction::triggered, this, Slot);
    return A;
  };
  ActZoomIn = Make(tr("Zoom in"), "ActZoomIn", [this] { ZoomIn(); });
  ActZoomOut = Make(tr("Zoom out"), "ActZoomOut", [this] { ZoomOut(); });
  ChangeLayout = Make(tr("Change layout"), "ChangeLayout", [this] { ChangeLayoutExecute(); });
  ActHiglight = Make(tr("Highlighter"), "ActHiglight", [this] { ActHiglightExecute(); });
  ActProperties = Make(tr("Options"), "ActProperties", [this] { ActPropertiesExecute(); });
  ActFind = Make(tr("Find"), "ActFind", [this] { Find(); });
  ActChangeFont = Make(tr("Change font"), "ActChangeFont", [this] { ChangeFont(); });
  ActPrint = Make(tr("Print"), "ActPrint", [this] { Print(); });
  ActPreview = Make(tr("Print preview"), "ActPreview", [this] { Preview(); });
  ActSavePdf = Make(tr("Save as PDF"), "ActSavePdf", [this] { SaveAsPdf(); });
  ActParagraph = Make(tr("Paragraph Settings"), "ActParagraph", [this] { ParagraphSettings(); });
  ActCharMap = Make(tr("Character map"), "ActCharMap", [this] { CharacterMap(); });
  ActBullet = Make(tr("Bullet"), "ActBullet", [this] { Bullet(); });
  ActAddTable = Make(tr("Add table"), "ActAddTable", [this] { AddTable(); });
  Act_AddImage = Make(tr("Insert picture"), "Act_AddImage", [this] { Act_AddImageExecute(); });
  // triggered fires on a user's click but not on setChecked, so SetSpellCheck can set the mark
  // without being called again.
  ActSpelling = Make(tr("Check spelling"), "ActSpelling", [this](bool On) { SetSpellCheck(On); });
  ActSpelling->setCheckable(true);
  ActClear = Make(tr("Clear"), "ActClearDocument", [this] { Clear(); });
  FToolBar->addActions({ActZoomIn, ActZoomOut, ChangeLayout, ActHiglight, ActProperties});
  FToolBar->addSeparator();
  FToolBar->addActions({ActFind, ActChangeFont, ActSpelling});
  FToolBar->addSeparator();
  FToolBar->addActions({ActPrint, ActPreview, ActSavePdf});
  FToolBar->addSeparator();
  FToolBar->addActions({ActParagraph, ActCharMap, ActBullet, ActAddTable, Act_AddImage});
}

TZYRDataSet* TDocumentView::NodeData() const { return FSource.DataSet(); }

// NodeData() is dereferenced only once the source is active; the methods that touch the row test
// HasRow first.
bool TDocumentView::HasRow() const { return FSource.Active() && !NodeData()->IsEmpty(); }

void TDocumentView::ShowError(const QString& Text) { FDialogs.MessageDlg(Text, TMsgDlgType::mtError, kv::ui::mbOK); }

void TDocumentView::ActiShowmodeExecute() {
  if (!HasRow()) return;
  TZYRDataSet& Set = *NodeData();
  auto& Zoom = Set.FieldByName(kTextZoom);
  const QString Layout = QString::fromStdString(Set.FieldByName(kTextLayout).GetAsString()).trimmed();
  FApplying = true;
  // A stored zoom outside the editor's range shows clamped to it.
  Editor()->SetZoom(Zoom.IsNull() ? kDefaultZoom : Zoom.GetAsInteger());
  Editor()->SetLayout(Layout == kNormal ? TDocLayout::Normal : TDocLayout::Page);
  FApplying = false;
  // Sent here as well, so the button is right even if the layout stayed the same and LayoutChanged
  // did not fire.
  emit LayoutImageChanged(LayoutImageIndex());
}

void TDocumentView::ChangeLayoutExecute() {
  if (!HasRow()) return;
  // The stored layout, not the one on screen, decides the switch: Normal turns to the page layout,
  // and any other text, such as Layout or an empty one, turns to Normal.
  const QString Layout =
      QString::fromStdString(NodeData()->FieldByName(kTextLayout).GetAsString()).trimmed();
  FApplying = true;
  Editor()->SetLayout(Layout != kNormal ? TDocLayout::Normal : TDocLayout::Page);
  FApplying = false;
  // Called directly because the LayoutChanged handler skips recording while FApplying is set.
  RecordLayout();
  emit LayoutImageChanged(LayoutImageIndex());
  Editor()->viewport()->update();
}

void TDocumentView::RecordLayout() {
  if (!HasRow() || !FSource.CanModify()) return;
  try {
    // No post follows, so the layout is stored together with whatever else the row's next post
    // carries.
    FSource.Edit();
    NodeData()->FieldByName(kTextLayout).SetAsString(Editor()->Layout() == TDocLayout::Normal ? kNormal : kPageLayout);
  } catch (const std::exception& E) {
    ShowError(QString::fromStdString(E.what()));
  }
}

// Posting during an open edit would also post the user's half-done changes, so such an edit blocks
// the store. For example, with TextZoom 75 and the row in Browse state, ZoomIn shows 85,
// ZoomChanged fires and 85 is posted at once; with the row in edit, 85 shows and TextZoom keeps
// 75.
void TDocumentView::StoreZoom() {
  // While the row is being edited the zoom is shown only.
  if (!HasRow() || !FSource.CanModify() || FSource.Editing()) return;
  TZYRDataSet& Set = *NodeData();
  try {
    Set.Edit();
    Set.FieldByName(kTextZoom).SetAsInteger(Editor()->Zoom());  // already within the editor's range
    Set.Post();
  } catch (const std::exception& E) {
    // After a failed Edit the set may still be in Browse, with nothing to cancel; after a failed
    // post, Cancel drops the zoom so the row does not stay in edit.
    if (Set.GetState() != kv::engine::sql::TZYRDataSetState::Browse) Set.Cancel();
    ShowError(QString::fromStdString(E.what()));
  }
}

// No store here: the ZoomChanged handler does it, so wheel, menu and tool bar share one path.
void TDocumentView::ZoomIn() { Editor()->ZoomIn(); }
void TDocumentView::ZoomOut() { Editor()->ZoomOut(); }
void TDocumentView::ActHiglightExecute() { Editor()->ToggleHighlight(); }
bool TDocumentView::Act_AddImageExecute() { return Editor()->ExecuteInsertPictureDialog(); }
bool TDocumentView::ActPropertiesExecute() { return Editor()->ExecutePagePropDialog(); }
void TDocumentView::Find() { Editor()->ExecuteFindDialog(); }
bool TDocumentView::ChangeFont() { return Editor()->ExecuteFontDialog(); }
bool TDocumentView::ParagraphSettings() { return Editor()->ExecuteParagraphDialog(); }
bool TDocumentView::CharacterMap() { return Editor()->ExecuteSymbolDialog(); }
bool TDocumentView::Bullet() { return Editor()->ExecuteBulletDialog(); }
bool TDocumentView::AddTable() { return Editor()->ExecuteTableDialog(); }
void TDocumentView::Print() { Editor()->Print(); }
void TDocumentView::Preview() { Editor()->PrintPreview(); }

bool TDocumentView::SaveAsPdf() {
  QString Name;
  const kv::ui::TFileDialogOptions Options{tr("Save as PDF"), tr("PDF files|*.pdf"), "pdf", {}};
  if (!FDialogs.SaveFileDialog(Options, Name)) return false;
  if (Editor()->ExportPdf(Name)) return true;
  ShowError(tr("Cannot Create ") + Name);
  return false;
}

bool TDocumentView::Clear() {
  if (FDialogs.MessageDlg(tr("Are you sure you want to clear this document?"), TMsgDlgType::mtConfirmation,
                          kv::ui::mbYes | kv::ui::mbNo) != TModalResult::mrYes)
    return false;
  // With no row, or one that may not be changed, only the text on screen is emptied and nothing is
  // stored; the answer is still true.
  if (!HasRow() || !FSource.CanModify()) {
    Editor()->LoadFromBytes({});
    return true;
  }
  TZYRDataSet& Set = *NodeData();
  try {
    // Emptying the field empties the bound editor.
    FSource.Edit();
    Set.FieldByName(kData).Clear();
    // Reset runs before Post, since the bound text is written back when the row posts.
    FLink->Reset();
    Set.Post();
  } catch (const std::exception& E) {
    if (Set.GetState() != kv::engine::sql::TZYRDataSetState::Browse) Set.Cancel();
    ShowError(QString::fromStdString(E.what()));
    return false;
  }
  return true;
}

void TDocumentView::CursorToStart() {
  QTextCursor C = Editor()->TextCursor();
  // C is a local cursor, so moving it changes nothing on screen until SetTextCursor hands it back.
  C.movePosition(QTextCursor::Start);
  Editor()->SetTextCursor(C);
}

int TDocumentView::LayoutImageIndex() const {
  return Editor()->Layout() == TDocLayout::Normal ? kNormalLayoutImage : kPageLayoutImage;
}

// The static is filled on the first call and shared by all views; a null result is kept too, so a
// missing dictionary is not looked for again.
std::shared_ptr<kv::ui::wp::TSpellChecker> TDocumentView::SharedSpellChecker() {
  // Loading a dictionary takes a while: once per run, on first use.
  static const std::shared_ptr<kv::ui::wp::TSpellChecker> Checker = kv::ui::wp::TSpellChecker::OpenDefault();
  return Checker;
}

void TDocumentView::SetSpellCheck(bool On) {
  const auto Checker = On ? SharedSpellChecker() : nullptr;
  Editor()->SetSpellChecker(Checker);
  // The mark follows the checker actually set, so asking for spelling without a dictionary leaves
  // the action unchecked, and the next line disables it.
  ActSpelling->setChecked(Checker != nullptr);
  ActSpelling->setEnabled(SharedSpellChecker() != nullptr);
}

}  // namespace kv::organizer::views
