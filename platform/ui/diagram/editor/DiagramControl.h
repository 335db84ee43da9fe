// The diagram control: a diagram scene in a view with rulers (centimetres,
// five divisions), an optional snap grid, an undo stack and the edits the
// tool bar, the actions and the pop-up menu call. Every edit goes through
// Change, so each is one undo step.
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QWidget>
#include <functional>
#include <memory>

#include "platform/ui/diagram/model/Diagram.h"
#include "platform/ui/diagram/model/Editing.h"

class QMenu;
class QPrinter;
class QUndoStack;

namespace kv::ui::diagram {

class TDiagramChoices;
class TDiagramRuler;
class TDiagramScene;
class TDiagramView;

// The clipboard format of copied blocks: the diagram text form.
inline constexpr const char* kDiagramMimeType = "application/x-kelvorin-diagram";

class TDiagramControl : public QWidget {
  Q_OBJECT
 public:
  explicit TDiagramControl(QWidget* Parent = nullptr);
  ~TDiagramControl() override;

  TDiagramScene* Scene() const { return FScene; }
  TDiagramView* View() const { return FView; }
  QUndoStack* UndoStack() const { return FUndo; }
  TDiagramRuler* LeftRuler() const { return FLeftRuler; }
  TDiagramRuler* TopRuler() const { return FTopRuler; }

  // ---- content ----
  const TDiagram& Diagram() const;
  // Shows Diagram (validated first) and forgets the undo history.
  void SetDiagram(const TDiagram& Diagram);
  void Clear();
  // Reads the text form; on any error raises EDiagramError and the shown
  // diagram stays as it was.
  void LoadFromText(QByteArrayView Text);
  QByteArray SaveToText() const;

  // ---- edits (each one undo step; false, 0 or nothing when nothing
  // changed or the result would break the diagram's limits) ----
  bool Change(const QString& Text, const std::function<void(TDiagram&)>& Edit);
  TItemId InsertBlock(TBlockShape Shape, QPointF At);
  TItemId LinkBlocks(TLinkEnd Source, TLinkEnd Target, TLinkKind Kind = TLinkKind::Straight);
  void MoveSelection(QPointF Delta);
  void DeleteSelection();
  void SelectAll();
  void Copy();
  void Cut();
  bool Paste();  // false when the clipboard holds no readable diagram
  void BringToFront();
  void SendToBack();
  void SetShapeColor(const QColor& Color);
  void SetLineColor(const QColor& Color);
  void SetGradient(std::optional<QColor> Color);
  void SetShadow(bool On);
  void SetTextFont(const TDiagramFont& Font);
  void SetPicture(const QImage& Picture);  // a null image removes the picture
  void SetBlockText(TItemId Id, const QString& Text);
  void SetSourceArrow(TArrowShape Arrow);
  void SetTargetArrow(TArrowShape Arrow);
  TIdSet SelectedIds() const;
  void SelectIds(const TIdSet& Ids);

  // ---- the same, asking the user through the choices ----
  void ChooseShapeColor();
  void ChooseLineColor();
  void ChooseFont();
  void ChoosePicture();
  void EditText();
  void ToggleGradient();
  void ToggleShadow();
  void SetChoices(std::shared_ptr<TDiagramChoices> Choices);

  // ---- view ----
  int Zoom() const { return FZoom; }
  void SetZoom(int Percent);
  bool GridOn() const { return FGridOn; }
  void SetGridOn(bool On);
  qreal GridSize() const { return FGridSize; }
  bool LeftRulerVisible() const;
  void SetLeftRulerVisible(bool On);
  bool TopRulerVisible() const;
  void SetTopRulerVisible(bool On);
  void StartInsert(TBlockShape Shape);
  void StartLink(TLinkKind Kind);
  void CancelInsert();
  bool InInsertMode() const;
  void SetPopupMenu(QMenu* Menu) { FPopupMenu = Menu; }
  QMenu* PopupMenu() const { return FPopupMenu; }

  // ---- output ----
  void Print(QPrinter& Printer);
  void PrintPreview();
  bool ExportPdf(const QString& Path);
  bool ExportPng(const QString& Path);
  QImage ToImage(qreal Scale = 1);

 protected:
  bool eventFilter(QObject* Watched, QEvent* Event) override;

 signals:
  void Changed();
  void Clicked();
  void SelectionChanged();
  void InsertModeChanged(bool On);

 private:
  void ApplyToSelectedBlocks(const QString& Text, const std::function<void(TDiagramBlock&)>& Edit);
  void ApplyToSelectedLinks(const QString& Text, const std::function<void(TDiagramLink&)>& Edit);
  void OnBlocksMoved();
  void UpdateRulers();
  void ShowPopup(const QPoint& At);
  TDiagramBlock* FirstSelectedBlock(TDiagram& D) const;

  TDiagramScene* FScene;  // owned by this widget
  TDiagramView* FView;
  TDiagramRuler* FLeftRuler;
  TDiagramRuler* FTopRuler;
  QWidget* FCorner;
  QUndoStack* FUndo;
  QMenu* FPopupMenu = nullptr;  // not owned
  std::shared_ptr<TDiagramChoices> FChoices;
  int FZoom = 100;
  bool FGridOn = false;
  qreal FGridSize = 8;
  int FPasteCount = 0;  // each paste of the same copy lands further off
};

}  // namespace kv::ui::diagram
