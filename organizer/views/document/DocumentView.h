// TDocumentView: the rich-text document of the selected node (DBRichEdit1
// with its rulers), bound to the field Data of the current NodeData row
// (DSNodeData): the text is loaded when the row becomes current and written
// back when the row is posted. The view applies and stores the node's text
// zoom (TextZoom) and layout (TextLayout), and carries the document tool
// bar's commands; spelling is checked as the text is shown and typed.
//
// The main window:
//  - constructs it with the data module and the dialog service;
//  - places ToolBar() in its tool bar panel and shows it on Entered();
//  - makes the node's NodeData row current, then runs ActiShowmodeExecute()
//    and, on a node selection, CursorToStart();
//  - puts ActClear in its Document menu and the paragraph, bullet and
//    symbol commands where it wants them; shows LayoutImageIndex() on its
//    "Change layout" button (LayoutImageChanged tells when it changes).
#pragma once

#include <QWidget>
#include <memory>

#include "platform/ui/DialogService.h"

class QAction;
class QToolBar;

namespace kv::engine::sql {
class TZYRDataSet;
}

namespace kv::ui::wp {
class TDocEditor;
class TDocEditorPane;
class TSpellChecker;
}  // namespace kv::ui::wp

namespace kv::organizer {
class TDataForm;
}

namespace kv::organizer::binding {
class TDataSource;
class TRichEditLink;
}  // namespace kv::organizer::binding

namespace kv::organizer::views {

class TDocumentView : public QWidget {
  Q_OBJECT
 public:
  // Zoom shown when the node has none stored.
  static constexpr int kDefaultZoom = 75;
  // Image indexes of the main window's "Change layout" button.
  static constexpr int kNormalLayoutImage = 14;
  static constexpr int kPageLayoutImage = 13;

  TDocumentView(TDataForm& Data, kv::ui::TDialogService& Dialogs, QWidget* Parent = nullptr);
  // The same over any data source whose data set has the NodeData fields.
  TDocumentView(binding::TDataSource& NodeData, kv::ui::TDialogService& Dialogs, QWidget* Parent = nullptr);
  ~TDocumentView() override;

  // A child of the view, hidden, until the main window places it (addToolBar).
  QToolBar* ToolBar() const { return FToolBar; }
  kv::ui::wp::TDocEditor* Editor() const;  // DBRichEdit1
  kv::ui::wp::TDocEditorPane* Pane() const { return FPane; }

  // ---- the view's actions ----
  // Zoom := TextZoom (75 when null); "Normal" shows the normal layout, any
  // other value the page layout.
  void ActiShowmodeExecute();
  // Switches the layout and records it in TextLayout; the row is put into
  // edit and posted with its next post.
  void ChangeLayoutExecute();
  // Zoom plus or minus 10 (within the editor's range); stored in TextZoom
  // at once unless the row is being edited.
  void ZoomIn();
  void ZoomOut();
  void ActHiglightExecute();
  bool Act_AddImageExecute();
  bool ActPropertiesExecute();
  // The editor's dialogs and output.
  void Find();
  bool ChangeFont();
  bool ParagraphSettings();
  bool CharacterMap();
  bool Bullet();
  bool AddTable();
  void Print();
  void Preview();
  bool SaveAsPdf();
  // Document menu "Clear": asks first, then empties the document and the
  // row's Data, and posts the row.
  bool Clear();
  void CursorToStart();

  int LayoutImageIndex() const;
  // Spelling, with the dictionary of the user's language when one is
  // installed (on at start); the shared checker, nullptr without one.
  static std::shared_ptr<kv::ui::wp::TSpellChecker> SharedSpellChecker();
  void SetSpellCheck(bool On);

  QAction* ActZoomIn;
  QAction* ActZoomOut;
  QAction* ChangeLayout;
  QAction* ActHiglight;
  QAction* ActProperties;
  QAction* ActFind;
  QAction* ActChangeFont;
  QAction* ActPrint;
  QAction* ActPreview;
  QAction* ActSavePdf;
  QAction* ActParagraph;
  QAction* ActCharMap;
  QAction* ActBullet;
  QAction* ActAddTable;
  QAction* Act_AddImage;
  QAction* ActSpelling;
  QAction* ActClear;

 signals:
  // The editor got the focus: the main window shows the document tool bar.
  void Entered();
  void LayoutImageChanged(int ImageIndex);

 private:
  void BuildToolBar();
  kv::engine::sql::TZYRDataSet* NodeData() const;
  bool HasRow() const;
  // Stores the zoom shown unless the row is being edited.
  void StoreZoom();
  // Records the layout shown in TextLayout (edit, no post).
  void RecordLayout();
  void ShowError(const QString& Text);

  binding::TDataSource& FSource;
  kv::ui::TDialogService& FDialogs;
  kv::ui::wp::TDocEditorPane* FPane;
  binding::TRichEditLink* FLink;  // owned by the editor
  QToolBar* FToolBar;
  bool FApplying = false;  // zoom or layout being set from the row
};

}  // namespace kv::organizer::views
