// The word-processor control: a rich-text editor over a QTextDocument that
// stores RTF, with zoom in percent, a normal layout (text wrapped to the
// window) and a page layout (pages with margins, 144-twip offsets and gaps),
// a red caret, hyperlinks, dropped files, pictures and tables, and the
// pop-up menu of the document view. It knows no database: its owner loads
// and saves the stored bytes.
#pragma once

#include <QGraphicsView>
#include <QTextCursor>
#include <QTextDocument>
#include <functional>
#include <memory>

#include "platform/ui/wordprocessor/codec/PageSetup.h"

class QMenu;
class QAction;
class QTextDocument;

namespace kv::ui {
class TDialogService;
}

namespace kv::ui::wp {

class TDocTextItem;
class TSpellChecker;

enum class TDocLayout { Normal, Page };

class TDocEditor : public QGraphicsView {
  Q_OBJECT
 public:
  static constexpr int kDefaultZoom = 100;
  static constexpr int kMinZoom = 10;
  static constexpr int kMaxZoom = 500;
  static constexpr int kPageOffsetTwips = 144;  // around and between pages

  explicit TDocEditor(QWidget* Parent = nullptr);
  ~TDocEditor() override;

  QTextDocument* Document() const { return FDoc.get(); }
  TDocTextItem* TextItem() const { return FItem; }

  // Stored form: reads RTF, HTML or plain text; writes RTF with pictures as hex.
  void LoadFromBytes(const QByteArray& Data);
  QByteArray SaveToRtf() const;

  const TPageSetup& PageSetup() const { return FPage; }
  void SetPageSetup(const TPageSetup& Page);

  int Zoom() const { return FZoom; }
  void SetZoom(int Percent);
  void ZoomIn() { SetZoom(FZoom + 10); }
  void ZoomOut() { SetZoom(FZoom - 10); }
  TDocLayout Layout() const { return FLayout; }
  void SetLayout(TDocLayout Layout);
  bool WordWrap() const { return FWordWrap; }
  void SetWordWrap(bool Wrap);

  QTextCursor TextCursor() const;
  void SetTextCursor(const QTextCursor& Cursor);
  void MergeCharFormat(const QTextCharFormat& Format);
  void MergeBlockFormat(const QTextBlockFormat& Format);

  // Yellow (255,255,0) becomes white, any other background yellow.
  void ToggleHighlight();
  bool InsertPictureFile(const QString& FileName);
  void InsertPictureBytes(const QByteArray& Bytes);
  // Changes how the selected picture sits in its line (baseline, middle,
  // top, bottom in turn); false when no picture is selected.
  bool CyclePicturePlacement();
  void InsertTable(int Rows, int Columns);

  // Selects the next occurrence of Text from the caret (back with
  // FindBackward), wrapping round the document once; false when none.
  bool FindText(const QString& Text, QTextDocument::FindFlags Flags);
  // Replaces every occurrence in one undo step; the count.
  int ReplaceAll(const QString& Text, const QString& With, QTextDocument::FindFlags Flags);

  // Spelling: misspelt words get a red wavy underline and the pop-up menu
  // offers the checker's suggestions for the word clicked. nullptr: none.
  void SetSpellChecker(std::shared_ptr<TSpellChecker> Checker);
  TSpellChecker* SpellChecker() const { return FSpell.get(); }
  // The menu shown for a click at ViewPos: suggestions, "Add to
  // dictionary", then the pop-up menu's items; the caller deletes it.
  QMenu* MenuAt(QPoint ViewPos);

  // Geometry for the rulers, in viewport pixels.
  double TextLeftInView() const;     // x of the text's left edge (indents count from it)
  double TextRightInView() const;    // x of the text's right edge
  double PageTopInView() const;      // y of the top of the page holding the caret
  double Scale() const { return FZoom / 100.0; }

  // The dialogs; each returns true when the user applied it.
  bool ExecuteParagraphDialog();
  bool ExecuteBulletDialog();
  bool ExecuteSymbolDialog();
  bool ExecuteTableDialog();
  bool ExecutePagePropDialog();
  bool ExecuteInsertPictureDialog();
  bool ExecuteFindDialog();
  bool ExecuteFontDialog();
  void Print();
  void PrintPreview();
  bool ExportPdf(const QString& FileName);

  // The pop-up menu, in the document view's order.
  QMenu* PopupMenu() const { return FPopup; }

  // Hooks: how a picture file is chosen and a link opened (tests replace them).
  void SetPictureChooser(std::function<QString()> Choose) { FChoosePicture = std::move(Choose); }
  void SetLinkOpener(std::function<void(const QString&)> Open) { FOpenLink = std::move(Open); }
  void SetDialogService(kv::ui::TDialogService* Dialogs) { FDialogs = Dialogs; }
  // An information message through the dialog service (none without one).
  void ShowMessage(const QString& Text);

 signals:
  void ZoomChanged(int Percent);
  void LayoutChanged();
  void CursorChanged();  // position or format under the caret
  void Entered();        // the editor got the focus

 protected:
  void drawBackground(QPainter* Painter, const QRectF& Rect) override;
  void resizeEvent(QResizeEvent* Event) override;
  void contextMenuEvent(QContextMenuEvent* Event) override;
  void focusInEvent(QFocusEvent* Event) override;
  void dragEnterEvent(QDragEnterEvent* Event) override;
  void dragMoveEvent(QDragMoveEvent* Event) override;
  void dropEvent(QDropEvent* Event) override;
  void wheelEvent(QWheelEvent* Event) override;

 private:
  void Relayout();
  void BuildPopup();
  void ShowError(const QString& Text);
  double PagePixelsW() const { return TwipsToPixels(FPage.PaperWidth); }
  double PagePixelsH() const { return TwipsToPixels(FPage.PaperHeight); }
  double OffsetPixels() const { return TwipsToPixels(kPageOffsetTwips); }

  std::unique_ptr<QTextDocument> FDoc;
  TDocTextItem* FItem = nullptr;          // owned by the scene
  QGraphicsScene* FScene = nullptr;       // owned by this
  TPageSetup FPage;
  int FZoom = kDefaultZoom;
  TDocLayout FLayout = TDocLayout::Normal;
  bool FWordWrap = true;
  bool FRelayingOut = false;              // inside Relayout, or loading
  QSizeF FReported;                       // the size the document's layout reported last
  QMenu* FPopup = nullptr;
  std::function<QString()> FChoosePicture;
  std::function<void(const QString&)> FOpenLink;
  kv::ui::TDialogService* FDialogs = nullptr;
  std::shared_ptr<TSpellChecker> FSpell;  // nullptr: no spell checking
};

}  // namespace kv::ui::wp
