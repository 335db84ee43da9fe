// TMainViews: the node views of the main window and what joins them to it:
// each view in its slot with its tool bar, the node selection that shows and
// loads them, and the collection's archive handed to the views that keep
// files in it (let go, after their exports, when the collection closes).
#pragma once

#include <QObject>

namespace kv::organizer {

class TFrmMain;
class TFilesView;
class TPicturesView;
class TNodeSelection;

class TMainViews : public QObject {
  Q_OBJECT

 public:
  explicit TMainViews(TFrmMain& Main);

  TNodeSelection& Selection() const { return *FSelection; }
  TFilesView* Files() const { return FFiles; }
  TPicturesView* Pictures() const { return FPictures; }

 private:
  void AddFilesView();
  void AddPicturesView();
  void HookCollection();
  // Ctrl+Alt+D, I, S and R act on the view shown.
  void HookHotKeys();
  // While an export reads the archive, commands that would change it are out of reach.
  void ExportRunning(bool Running);

  TFrmMain& FMain;
  TNodeSelection* FSelection;  // owned by the window
  TFilesView* FFiles;          // owned by the client panel
  TPicturesView* FPictures;    // likewise
};

}  // namespace kv::organizer
