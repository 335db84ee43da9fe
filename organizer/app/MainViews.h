// TMainViews: the node views of the main window and what joins them to it:
// each view in its slot with its tool bar, the node selection that shows and
// loads them, and the collection's archive handed to the views that keep
// files in it (let go, after their exports, when the collection closes).
#pragma once

#include <QObject>
#include <functional>

namespace kv::organizer {

class TFrmMain;
class TFilesView;
class TPicturesView;
namespace views {
class TDocumentView;
class TSheetView;
class TDiagramView;
}  // namespace views
class TNodeSelection;

class TMainViews : public QObject {
  Q_OBJECT

 public:
  explicit TMainViews(TFrmMain& Main);

  TNodeSelection& Selection() const { return *FSelection; }
  TFilesView* Files() const { return FFiles; }
  TPicturesView* Pictures() const { return FPictures; }
  views::TDocumentView* Document() const { return FDocument; }
  views::TSheetView* Sheet() const { return FSheet; }
  views::TDiagramView* Diagram() const { return FDiagram; }

 private:
  void AddFilesView();
  void AddPicturesView();
  void AddDocumentView();
  void AddSheetView();
  void AddDiagramView();
  // The node properties window of the Node menu, the pop-up and the tool bar.
  void AddNodeProperties();
  // Runs a view's load, showing what it raises as the message loop would.
  void Shown(const std::function<void()>& Load);
  void HookCollection();
  // Ctrl+Alt+D, I, S and R act on the view shown.
  void HookHotKeys();
  // While an export reads the archive, commands that would change it are out of reach.
  void ExportRunning(bool Running);

  TFrmMain& FMain;
  TNodeSelection* FSelection;  // owned by the window
  TFilesView* FFiles;          // owned by the client panel
  TPicturesView* FPictures;    // likewise
  views::TDocumentView* FDocument;
  views::TSheetView* FSheet;
  views::TDiagramView* FDiagram;
};

}  // namespace kv::organizer
