/*
 * Shows and edits one QTextDocument as an item in a graphics scene: zoom is the view's transform,
 * and the layouts differ in page size, item position and scene rectangle. Loading, zoom, layout
 * and page changes, resizing and the document's own size reports all lead to Relayout, which works
 * from the last reported size. Text commands typically take a copy of the item's cursor, edit
 * through it and hand it back with SetTextCursor, which also tells listeners. The formatting
 * dialogs are filled from the caret and change the text only once accepted.
 */
#include "platform/ui/wordprocessor/editor/DocEditor.h"

#include <QAbstractTextDocumentLayout>
#include <QBuffer>
#include <QContextMenuEvent>
#include <QDesktopServices>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QGraphicsScene>
#include <QImage>
#include <QImageReader>
#include <QMenu>
#include <QMimeData>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextDocumentFragment>
#include <QTextFrame>
#include <QTextImageFormat>
#include <QTextTable>
#include <QUrl>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

#include "platform/ui/DialogService.h"
#include "platform/ui/wordprocessor/codec/DocFormat.h"
#include "platform/ui/wordprocessor/codec/DocPictures.h"
#include "platform/ui/wordprocessor/codec/RtfWriter.h"
#include "platform/ui/wordprocessor/editor/DocBulletDlg.h"
#include "platform/ui/wordprocessor/editor/DocFindDlg.h"
#include "platform/ui/wordprocessor/editor/DocFontDlg.h"
#include "platform/ui/wordprocessor/editor/DocPagePropDlg.h"
#include "platform/ui/wordprocessor/editor/DocParagraphPropDlg.h"
#include "platform/ui/wordprocessor/editor/DocPrinting.h"
#include "platform/ui/wordprocessor/editor/DocSymbolDlg.h"
#include "platform/ui/wordprocessor/editor/DocTableDlg.h"
#include "platform/ui/wordprocessor/editor/DocTextItem.h"
#include "platform/ui/wordprocessor/spell/SpellChecker.h"

namespace kv::ui::wp {
namespace {

// 64 MiB, that is 67108864 bytes; a file of exactly this size is still read. Pictures inserted by
// file name have the same limit.
constexpr qint64 kMaxDroppedFile = 64 << 20;
constexpr double kNormalMargin = 4;  // around the text in the normal layout

// The page margins live in the root frame's format, so that the page layout
// paginates with them; the normal layout shifts them out of sight instead of
// changing them, since every format change is a step of the undo history.
void SetRootMargins(QTextDocument& Doc, const TPageSetup& Page) {
  QTextFrameFormat F = Doc.rootFrame()->frameFormat();
  const double Left = TwipsToPixels(Page.MarginLeft), Top = TwipsToPixels(Page.MarginTop);
  const double Right = TwipsToPixels(Page.MarginRight), Bottom = TwipsToPixels(Page.MarginBottom);
  // Setting equal margins would still add an undo step. Exact comparison works because the same
  // twips always convert to the same pixels.
  if (F.leftMargin() == Left && F.topMargin() == Top && F.rightMargin() == Right &&
      F.bottomMargin() == Bottom)
    return;
  F.setLeftMargin(Left);
  F.setTopMargin(Top);
  F.setRightMargin(Right);
  F.setBottomMargin(Bottom);
  Doc.rootFrame()->setFrameFormat(F);
}

// The same for a document without undo history yet (new or just loaded).
void SetFreshRootMargins(QTextDocument& Doc, const TPageSetup& Page) {
  // Turning undo off throws the history away, which is why this suits only fresh documents. The
  // format change can set the modified flag, so its earlier value is put back last.
  const bool Modified = Doc.isModified();
  Doc.setUndoRedoEnabled(false);
  SetRootMargins(Doc, Page);
  Doc.setUndoRedoEnabled(true);
  Doc.setModified(Modified);
}

}  // namespace

TDocEditor::TDocEditor(QWidget* Parent)
    : QGraphicsView(Parent), FDoc(std::make_unique<QTextDocument>()) {
  FScene = new QGraphicsScene(this);
  setScene(FScene);
  setFrameShape(QFrame::NoFrame);
  setAlignment(Qt::AlignLeft | Qt::AlignTop);
  setAcceptDrops(true);
  setViewportUpdateMode(QGraphicsView::FullViewportUpdate);
  FItem = new TDocTextItem();
  FScene->addItem(FItem);
  SetFreshRootMargins(*FDoc, FPage);
  FItem->AdoptDocument(FDoc.get());
  FItem->setFocus();
  FScene->setFocusItem(FItem);
  FChoosePicture = [this] {
    return QFileDialog::getOpenFileName(this, tr("Insert picture"), QString(),
                                        tr("Pictures (*.png *.jpg *.jpeg *.bmp *.gif);;All files (*)"));
  };
  FOpenLink = [](const QString& Href) { QDesktopServices::openUrl(QUrl(Href)); };
  // FOpenLink is looked up at the click, so an opener set later takes effect.
  connect(FItem, &TDocTextItem::LinkActivated, this, [this](const QString& Href) { FOpenLink(Href); });
  connect(FItem, &TDocTextItem::CursorMoved, this, [this] {
    // The caret is kept in view with 8 pixels to spare on each side.
    ensureVisible(FItem->mapRectToScene(FItem->CaretRect()), 8, 8);
    emit CursorChanged();
  });
  connect(FDoc->documentLayout(), &QAbstractTextDocumentLayout::documentSizeChanged, this,
          [this](const QSizeF& Size) {
            // Stored even while Relayout or a load is running, when the call below returns at
            // once; the next full Relayout then has the newest size.
            FReported = Size;
            Relayout();
          });
  BuildPopup();
  Relayout();
}

TDocEditor::~TDocEditor() {
  // The item must not outlive the document it shows.
  FScene->removeItem(FItem);
  // removeItem gives the item back to the caller, so the scene will not delete it again. Left in
  // the scene, it would go only with the view's child objects, after the member FDoc is already
  // destroyed.
  delete FItem;
}

void TDocEditor::BuildPopup() {
  FPopup = new QMenu(this);
  FPopup->setObjectName("DocPopupMenu1");
  FPopup->addAction(tr("Image Placement"), this, [this] { CyclePicturePlacement(); });
  FPopup->addAction(tr("Highlight selected text"), this, [this] { ToggleHighlight(); });
  FPopup->addSeparator();
  FPopup->addAction(tr("Zoom in"), this, [this] { ZoomIn(); });
  FPopup->addAction(tr("Zoom out"), this, [this] { ZoomOut(); });
  FPopup->addSeparator();
  FPopup->addAction(tr("Insert table"), this, [this] { ExecuteTableDialog(); });
  FPopup->addAction(tr("Change Layout"), this, [this] {
    SetLayout(FLayout == TDocLayout::Normal ? TDocLayout::Page : TDocLayout::Normal);
  });
}

void TDocEditor::LoadFromBytes(const QByteArray& Data) {
  // A local setup rather than FPage, so that the previous document's paper and margins cannot
  // carry over.
  TPageSetup Page;
  {
    // Emptied first, then filled in one edit block: the layout sees one
    // change to an empty document and lays it out lazily (what shows first,
    // the rest while the program is idle) instead of following every
    // insertion; the sizes it reports meanwhile are applied once below.
    FRelayingOut = true;
    // Clears the flag when the outer scope ends, also on an exception. If it stayed set, every
    // later Relayout would return without doing anything.
    struct TDone {
      TDocEditor& E;
      ~TDone() { E.FRelayingOut = false; }
    } Done{*this};
    FDoc->clear();
    {
      // Ends the edit block with the inner scope, also on an exception, and so before the margins
      // are set.
      struct TEditBlock {
        QTextCursor C;
        ~TEditBlock() { C.endEditBlock(); }
      } Block{QTextCursor(FDoc.get())};
      Block.C.beginEditBlock();
      LoadDocument(std::string_view(Data.constData(), Data.size()), *FDoc, &Page);
    }
    FPage = Page;
    // Undo is switched off and on inside, which drops any steps recorded while filling, so a load
    // cannot be undone.
    SetFreshRootMargins(*FDoc, FPage);
  }
  // (Emptying the document put the caret at its start.)
  Relayout();
  emit CursorChanged();
}

QByteArray TDocEditor::SaveToRtf() const { return WriteRtf(*FDoc, FPage); }

void TDocEditor::SetPageSetup(const TPageSetup& Page) {
  FPage = Page;
  SetRootMargins(*FDoc, FPage);
  Relayout();
}

void TDocEditor::SetZoom(int Percent) {
  // Clamped before the comparison: zooming out at 10 asks for 0, gets 10 and ends without a
  // signal.
  Percent = std::clamp(Percent, kMinZoom, kMaxZoom);
  if (Percent == FZoom) return;
  FZoom = Percent;
  Relayout();
  emit ZoomChanged(FZoom);
}

void TDocEditor::SetLayout(TDocLayout Layout) {
  if (Layout == FLayout) return;
  FLayout = Layout;
  Relayout();
  emit LayoutChanged();
}

void TDocEditor::SetWordWrap(bool Wrap) {
  FWordWrap = Wrap;
  Relayout();
}

// Sizes here are in unzoomed scene units, as the view's transform does the scaling. Only the
// viewport, measured in screen pixels, has to be divided by the zoom.
void TDocEditor::Relayout() {
  if (FRelayingOut) return;  // size changes below call back here
  FRelayingOut = true;
  const double Z = Scale();
  setTransform(QTransform::fromScale(Z, Z));
  QTextDocument& D = *FDoc;
  // Setting the page size lays the whole text out again, even the same size;
  // and asking the document its size finishes its layout. So the size the
  // layout last reported is used (it reports again as it goes): loading
  // and editing stay linear in the text's length, and a long text is laid
  // out lazily.
  const auto SetPageSize = [&D](QSizeF Size) {
    if (D.pageSize() != Size) D.setPageSize(Size);
  };
  if (FLayout == TDocLayout::Page) {
    SetPageSize(QSizeF(PagePixelsW(), PagePixelsH()));
    FItem->setPos(OffsetPixels(), OffsetPixels());
    // The small subtraction keeps rounding noise from adding a page: a ratio of 3.0000000001 gives
    // 3 pages, and 2.4 gives 3 as well. Before the first report FReported is (-1, -1), and the
    // maximum below makes that one page.
    const int Pages = int(std::ceil(FReported.height() / PagePixelsH() - 1e-6));
    FScene->setSceneRect(0, 0, PagePixelsW() + 2 * OffsetPixels(),
                         std::max(1, Pages) * PagePixelsH() + 2 * OffsetPixels());
  } else {
    const QTextFrameFormat Root = D.rootFrame()->frameFormat();
    // The part of the root margins to push out of sight. With margins of 96 on both sides it is
    // 192 - 8 = 184; a window 800 wide then gets a page width of 984, which leaves 984 - 192 = 792
    // for the text, the window less 4 on each side.
    const double Hidden = Root.leftMargin() + Root.rightMargin() - 2 * kNormalMargin;
    // In window units divided by the zoom: 800 pixels at 200% show 400. The floor of 50 keeps a
    // usable wrap width in a tiny window.
    const double Visible = std::max(50.0, viewport()->width() / Z);
    // A width of -1 turns wrapping off, and a height of -1 turns pagination off.
    SetPageSize(QSizeF(FWordWrap ? Visible + Hidden : -1, -1));
    // With a left margin of 96 the item sits at -92, so its text begins at 4.
    FItem->setPos(kNormalMargin - Root.leftMargin(), kNormalMargin - Root.topMargin());
    const QSizeF Size = FReported;
    // The scene is never smaller than the window, so short text stays at the top left and the
    // whole window belongs to the scene.
    FScene->setSceneRect(0, 0, std::max(Size.width() - Hidden, Visible),
                         std::max(Size.height() - Root.topMargin() + kNormalMargin, viewport()->height() / Z));
  }
  viewport()->update();
  FRelayingOut = false;
}

void TDocEditor::drawBackground(QPainter* Painter, const QRectF& Rect) {
  if (FLayout == TDocLayout::Normal) {
    Painter->fillRect(Rect, Qt::white);
    return;
  }
  Painter->fillRect(Rect, QColor(160, 160, 160));
  // As many pages as the scene holds (asking the document would finish its layout).
  const int Pages = std::max(1, int(std::lround((FScene->sceneRect().height() - 2 * OffsetPixels()) / PagePixelsH())));
  const double W = PagePixelsW(), H = PagePixelsH(), Off = OffsetPixels(), Gap = OffsetPixels();
  for (int I = 0; I < Pages; I++) {
    // Pages lie end to end in the layout; the gap is cut from their margins.
    const double Top = Off + I * H + (I > 0 ? Gap / 2 : 0);
    // With an offset of 10, a page height of 1000 and two pages, the first is drawn from 10 to
    // 1005 and the second from 1015 to 2010. The outer edges keep their full margin.
    const double Bottom = Off + (I + 1) * H - (I + 1 < Pages ? Gap / 2 : 0);
    const QRectF Page(Off, Top, W, Bottom - Top);
    if (!Page.intersects(Rect)) continue;
    // The shadow goes first, so that the page covers all but its right and bottom edges.
    Painter->fillRect(Page.translated(3, 3), QColor(90, 90, 90));
    Painter->fillRect(Page, Qt::white);
  }
}

void TDocEditor::resizeEvent(QResizeEvent* Event) {
  QGraphicsView::resizeEvent(Event);
  // The normal layout wraps to the viewport width, so a new window size means a new page size.
  Relayout();
}

void TDocEditor::contextMenuEvent(QContextMenuEvent* Event) {
  std::unique_ptr<QMenu> Menu(MenuAt(Event->pos()));
  Menu->exec(Event->globalPos());
  Event->accept();
}

QMenu* TDocEditor::MenuAt(QPoint ViewPos) {
  auto* Menu = new QMenu(this);
  if (FSpell) {
    const QPointF ItemPos = FItem->mapFromScene(mapToScene(ViewPos));
    // An exact hit gives -1 beside the text. Word then has no selection, and the menu holds just
    // the standard items.
    const int Pos = FDoc->documentLayout()->hitTest(ItemPos, Qt::ExactHit);
    QTextCursor Word(FDoc.get());
    if (Pos >= 0) {
      Word.setPosition(Pos);
      Word.select(QTextCursor::WordUnderCursor);
    }
    const QString Text = Word.selectedText();
    // Words that do not begin with a letter, such as numbers, are not looked up.
    if (!Text.isEmpty() && Text.front().isLetter() && !FSpell->IsCorrect(Text)) {
      const QStringList Suggested = FSpell->Suggestions(Text).mid(0, 8);
      for (const QString& S : Suggested)
        Menu->addAction(S, this, [this, Word, S] {
          // The captured cursor is const inside the lambda, so a copy does the edit; inserting
          // replaces the selected word.
          QTextCursor C = Word;
          C.insertText(S);
          SetTextCursor(C);
        });
      if (Suggested.isEmpty()) Menu->addAction(tr("(no suggestions)"))->setEnabled(false);
      Menu->addAction(tr("Add to dictionary"), this, [this, Text] {
        FSpell->AddWord(Text);
        FItem->SpellMarks().Reset();
        FItem->update();
      });
      Menu->addSeparator();
    }
  }
  // The actions are shared, not moved: FPopup still owns them, so deleting this menu leaves them
  // usable for the next one.
  Menu->addActions(FPopup->actions());
  return Menu;
}

void TDocEditor::SetSpellChecker(std::shared_ptr<TSpellChecker> Checker) {
  FSpell = std::move(Checker);
  FItem->SpellMarks().SetChecker(FSpell);
  FItem->update();
}

bool TDocEditor::FindText(const QString& Text, QTextDocument::FindFlags Flags) {
  if (Text.isEmpty()) return false;
  // The search begins beyond the current selection, so repeated calls step from match to match.
  QTextCursor Found = FDoc->find(Text, TextCursor(), Flags);
  if (Found.isNull()) {
    // Once round: from the other end of the document.
    QTextCursor From(FDoc.get());
    if (Flags & QTextDocument::FindBackward) From.movePosition(QTextCursor::End);
    // The whole document is searched again, so a sole match that is already selected is found once
    // more and the result is still true.
    Found = FDoc->find(Text, From, Flags);
  }
  if (Found.isNull()) return false;
  SetTextCursor(Found);
  return true;
}

int TDocEditor::ReplaceAll(const QString& Text, const QString& With, QTextDocument::FindFlags Flags) {
  if (Text.isEmpty()) return 0;
  // The loop below walks forward from the start of the document, so a backward search would not
  // fit it.
  Flags &= ~QTextDocument::FindBackward;
  int Count = 0;
  QTextCursor Edit(FDoc.get());
  // Every insertion up to endEditBlock joins this block, although other cursors make them.
  Edit.beginEditBlock();
  QTextCursor At(FDoc.get());
  for (;;) {
    QTextCursor Found = FDoc->find(Text, At, Flags);
    if (Found.isNull()) break;
    Found.insertText(With);  // keeps the format of the replaced text's start
    // Continues after the inserted text, so a replacement that contains the search text is not
    // searched again: "a" to "aa" turns "aba" into "aabaa" with a count of 2 and then stops.
    At = Found;
    ++Count;
  }
  Edit.endEditBlock();
  return Count;
}

void TDocEditor::ShowMessage(const QString& Text) {
  if (FDialogs) FDialogs->MessageDlg(Text, kv::ui::TMsgDlgType::mtInformation, kv::ui::mbOK);
}

bool TDocEditor::ExecuteFindDialog() {
  TDocFindDlg Dlg(this, this);
  // Closing the dialog with text still selected in the editor, such as a match, counts as success
  // too.
  return Dlg.exec() == QDialog::Accepted || TextCursor().hasSelection();
}

bool TDocEditor::ExecuteFontDialog() {
  TDocFontDlg Dlg(this);
  Dlg.LoadFrom(TextCursor().charFormat());
  if (Dlg.exec() != QDialog::Accepted) return false;
  MergeCharFormat(Dlg.Format());
  return true;
}

void TDocEditor::focusInEvent(QFocusEvent* Event) {
  QGraphicsView::focusInEvent(Event);
  FScene->setFocusItem(FItem);
  emit Entered();
}

void TDocEditor::wheelEvent(QWheelEvent* Event) {
  if (Event->modifiers() & Qt::ControlModifier) {
    // Each event changes the zoom by 10 points. A sideways turn with Ctrl held does nothing but is
    // still consumed, so the view does not scroll.
    if (Event->angleDelta().y() > 0) ZoomIn();
    else if (Event->angleDelta().y() < 0) ZoomOut();
    Event->accept();
    return;
  }
  QGraphicsView::wheelEvent(Event);
}

QTextCursor TDocEditor::TextCursor() const { return FItem->textCursor(); }

void TDocEditor::SetTextCursor(const QTextCursor& Cursor) {
  FItem->setTextCursor(Cursor);
  FItem->update();
  emit CursorChanged();
}

void TDocEditor::MergeCharFormat(const QTextCharFormat& Format) {
  QTextCursor C = TextCursor();
  C.mergeCharFormat(Format);  // without a selection: the text typed next
  // C is a copy, so a format set without a selection would be lost if the cursor were not handed
  // back.
  SetTextCursor(C);
}

void TDocEditor::MergeBlockFormat(const QTextBlockFormat& Format) {
  QTextCursor C = TextCursor();
  C.mergeBlockFormat(Format);
  SetTextCursor(C);
}

void TDocEditor::ToggleHighlight() {
  const QColor Yellow(255, 255, 0), White(255, 255, 255);
  // The format at the caret decides for the whole selection, so text with mixed backgrounds ends
  // up uniform.
  const QTextCharFormat Now = TextCursor().charFormat();
  // An unset or unpainted background is not yellow, so the first use on plain text highlights it.
  const bool IsYellow = Now.hasProperty(QTextFormat::BackgroundBrush) &&
                        Now.background().style() != Qt::NoBrush &&
                        Now.background().color().rgb() == Yellow.rgb();
  QTextCharFormat F;
  F.setBackground(IsYellow ? White : Yellow);
  MergeCharFormat(F);
}

void TDocEditor::InsertPictureBytes(const QByteArray& Bytes) {
  QString Kind = SniffPictureKind(Bytes);
  QByteArray Stored = Bytes;
  // An empty kind means the bytes are not stored as they came; they must decode as an image, or
  // nothing is inserted.
  if (Kind.isEmpty()) {
    // Other bitmap kinds are stored as PNG.
    QImage Image;
    if (!Image.loadFromData(Bytes)) {
      ShowError(tr("The file is not a picture that can be shown."));
      return;
    }
    Stored.clear();
    QBuffer Buffer(&Stored);
    Buffer.open(QIODevice::WriteOnly);
    Image.save(&Buffer, "PNG");
    Kind = QStringLiteral("pngblip");
  }
  QTextCursor C = TextCursor();
  C.insertImage(AddPicture(*FDoc, Stored, Kind));
  SetTextCursor(C);
}

bool TDocEditor::InsertPictureFile(const QString& FileName) {
  QFile File(FileName);
  // The size is checked before reading, so a huge file never gets into memory. A missing file has
  // size 0 and fails at opening.
  if (File.size() > kMaxDroppedFile || !File.open(QIODevice::ReadOnly)) {
    ShowError(tr("Cannot read the file %1.").arg(FileName));
    return false;
  }
  InsertPictureBytes(File.readAll());
  return true;
}

bool TDocEditor::CyclePicturePlacement() {
  const QTextCursor Picture = FItem->SelectedPicture();
  if (Picture.isNull()) return false;
  QTextCursor Probe(FDoc.get());
  // A cursor reports the format of the character before it, hence the + 1: for a picture at 12,
  // the probe at 13 reads character 12.
  Probe.setPosition(Picture.selectionStart() + 1);
  QTextImageFormat F = Probe.charFormat().toImageFormat();
  switch (F.verticalAlignment()) {
    case QTextCharFormat::AlignMiddle: F.setVerticalAlignment(QTextCharFormat::AlignTop); break;
    case QTextCharFormat::AlignTop: F.setVerticalAlignment(QTextCharFormat::AlignBottom); break;
    case QTextCharFormat::AlignBottom: F.setVerticalAlignment(QTextCharFormat::AlignBaseline); break;
    // Baseline goes to middle, which closes the round of middle, top, bottom and baseline; any
    // other alignment also enters it here.
    default: F.setVerticalAlignment(QTextCharFormat::AlignMiddle); break;
  }
  QTextCursor Change = Picture;
  // Replaces the whole format, which loses nothing because F began as a full copy of the picture's
  // own.
  Change.setCharFormat(F);
  return true;
}

void TDocEditor::InsertTable(int Rows, int Columns) {
  QTextTableFormat F;
  F.setBorder(1);
  F.setBorderStyle(QTextFrameFormat::BorderStyle_Solid);
  F.setBorderCollapse(true);
  F.setCellSpacing(0);
  F.setCellPadding(4);
  QTextCursor C = TextCursor();
  // Out-of-range sizes are brought into range instead of refused: 0 rows and 100 columns give a
  // table of 1 by 63.
  C.insertTable(std::clamp(Rows, 1, 500), std::clamp(Columns, 1, 63), F);
  SetTextCursor(C);
}

double TDocEditor::TextLeftInView() const {
  const double Margin = FDoc->rootFrame()->frameFormat().leftMargin();
  // Mapping through item and view accounts for the layout's shift, the zoom and the scrolling at
  // once.
  return mapFromScene(FItem->mapToScene(QPointF(Margin, 0))).x();
}

double TDocEditor::TextRightInView() const {
  const QTextFrameFormat F = FDoc->rootFrame()->frameFormat();
  const double Width = FLayout == TDocLayout::Page ? PagePixelsW() : FDoc->pageSize().width();
  // Without word wrap the page width is -1, so there is no page edge to map and the document's own
  // width is used.
  if (Width <= 0) return TextLeftInView() + FDoc->size().width() * Scale();
  return mapFromScene(FItem->mapToScene(QPointF(Width - F.rightMargin(), 0))).x();
}

double TDocEditor::PageTopInView() const {
  if (FLayout == TDocLayout::Normal) return mapFromScene(FItem->mapToScene(QPointF(0, 0))).y();
  const double CaretY = FItem->CaretRect().top();
  // Pages lie end to end in item coordinates: with a page height of 1000, a caret at 2300 is on
  // page index 2, whose top is at 2000.
  const double Page = std::floor(std::max(0.0, CaretY) / PagePixelsH());
  return mapFromScene(FItem->mapToScene(QPointF(0, Page * PagePixelsH()))).y();
}

void TDocEditor::ShowError(const QString& Text) {
  // Without a dialog service the message is dropped.
  if (FDialogs) FDialogs->MessageDlg(Text, kv::ui::TMsgDlgType::mtError, kv::ui::mbOK);
}

void TDocEditor::dragEnterEvent(QDragEnterEvent* Event) {
  // Drags with URLs are handled by the view itself; others go through the scene to its items.
  if (Event->mimeData()->hasUrls()) Event->acceptProposedAction();
  else QGraphicsView::dragEnterEvent(Event);
}

void TDocEditor::dragMoveEvent(QDragMoveEvent* Event) {
  // Accepted here as well, since the base class would leave it to the scene whether the drag may
  // go on.
  if (Event->mimeData()->hasUrls()) Event->acceptProposedAction();
  else QGraphicsView::dragMoveEvent(Event);
}

void TDocEditor::dropEvent(QDropEvent* Event) {
  if (!Event->mimeData()->hasUrls()) {
    QGraphicsView::dropEvent(Event);
    return;
  }
  const QPointF ItemPos = FItem->mapFromScene(mapToScene(Event->position().toPoint()));
  const int Pos = FDoc->documentLayout()->hitTest(ItemPos, Qt::FuzzyHit);
  QTextCursor C(FDoc.get());
  // characterCount includes the final paragraph mark, so one less is the last valid position: 0 in
  // an empty document.
  C.setPosition(Pos >= 0 ? Pos : FDoc->characterCount() - 1);
  // The caret is set once, before the loop; each insertion moves it on, so several files land one
  // after another in the order given.
  SetTextCursor(C);
  for (const QUrl& Url : Event->mimeData()->urls()) {
    if (!Url.isLocalFile()) continue;
    const QString Name = Url.toLocalFile();
    QFile File(Name);
    if (File.size() > kMaxDroppedFile || !File.open(QIODevice::ReadOnly)) {
      ShowError(tr("Cannot read the file %1.").arg(Name));
      // A file that cannot be read is reported and skipped, and the rest are still inserted.
      continue;
    }
    const QByteArray Bytes = File.readAll();
    // Either test makes it a picture: a kind stored as it is, or another that Qt recognises, which
    // InsertPictureBytes converts to PNG.
    if (!SniffPictureKind(Bytes).isEmpty() || !QImageReader::imageFormat(Name).isEmpty()) {
      InsertPictureBytes(Bytes);
      continue;
    }
    QTextDocument Dropped;
    // No page setup is requested, so the editor keeps its own paper and margins whatever the
    // dropped file says.
    LoadDocument(std::string_view(Bytes.constData(), Bytes.size()), Dropped);
    CopyPictureResources(Dropped, *FDoc);
    QTextCursor At = TextCursor();
    At.insertFragment(QTextDocumentFragment(&Dropped));
    SetTextCursor(At);
  }
  Event->acceptProposedAction();
}

bool TDocEditor::ExecuteParagraphDialog() {
  TDocParagraphPropDlg Dlg(this);
  Dlg.LoadFrom(TextCursor().blockFormat());
  if (Dlg.exec() != QDialog::Accepted) return false;
  MergeBlockFormat(Dlg.Format());
  return true;
}

bool TDocEditor::ExecuteBulletDialog() {
  TDocBulletDlg Dlg(this);
  Dlg.LoadFrom(TextCursor());
  if (Dlg.exec() != QDialog::Accepted) return false;
  QTextCursor C = TextCursor();
  Dlg.ApplyTo(C);
  SetTextCursor(C);
  return true;
}

bool TDocEditor::ExecuteSymbolDialog() {
  TDocSymbolDlg Dlg(this);
  if (Dlg.exec() != QDialog::Accepted || Dlg.Symbol().isNull()) return false;
  QTextCursor C = TextCursor();
  // Starts from the format at the caret, so the symbol keeps size and colour and changes only its
  // font family, and that only if the dialog names one.
  QTextCharFormat F = C.charFormat();
  if (!Dlg.FontFamily().isEmpty()) F.setFontFamilies({Dlg.FontFamily()});
  C.insertText(QString(Dlg.Symbol()), F);
  SetTextCursor(C);
  return true;
}

bool TDocEditor::ExecuteTableDialog() {
  TDocTableDlg Dlg(this);
  // Null when the caret is outside a table; the dialog gets the same pointer for loading and
  // applying.
  QTextTable* Table = TextCursor().currentTable();
  Dlg.LoadFrom(Table);
  if (Dlg.exec() != QDialog::Accepted) return false;
  QTextCursor C = TextCursor();
  Dlg.ApplyTo(C, Table);
  SetTextCursor(C);
  return true;
}

bool TDocEditor::ExecutePagePropDialog() {
  TDocPagePropDlg Dlg(this);
  Dlg.LoadFrom(FPage);
  if (Dlg.exec() != QDialog::Accepted) return false;
  SetPageSetup(Dlg.Setup());
  // Set by hand, because a change of paper size alone edits nothing in the document and would not
  // mark it as modified.
  FDoc->setModified(true);
  return true;
}

bool TDocEditor::ExecuteInsertPictureDialog() {
  // An empty chooser function acts like a cancelled choice.
  const QString Name = FChoosePicture ? FChoosePicture() : QString();
  if (Name.isEmpty()) return false;
  return InsertPictureFile(Name);
}

// Printing, preview and PDF export are given the document and FPage, but neither the zoom nor the
// layout on screen.
void TDocEditor::Print() { PrintWithDialog(this, *FDoc, FPage); }
void TDocEditor::PrintPreview() { PreviewDocument(this, *FDoc, FPage); }
bool TDocEditor::ExportPdf(const QString& FileName) { return ExportDocumentPdf(*FDoc, FPage, FileName); }

}  // namespace kv::ui::wp
