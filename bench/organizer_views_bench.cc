// libs: kv_organizer
// Opening a node in the document and diagram views, as selecting it in the
// tree does, on a collection the data module made:
// - a document node whose RTF is 1 MB (text, tables and pictures): the row
//   becomes current, the editor reads the RTF (spelling checked, as it
//   always is) and the zoom and layout are applied; goal: within 150 ms;
// - a diagram node of 1,000 linked blocks: Actread reads the text form into
//   the diagram's scene; goal: within 200 ms.
// Each iteration first opens a node with nothing stored, as a user switching
// between nodes does. The editor lays out what it shows first and the rest
// of a long text while the program is idle; misspelt words are looked up
// for the text on screen only.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QBuffer>
#include <QImage>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextTable>
#include <filesystem>
#include <unistd.h>

#include "engine/sql/services/ZYREngine.h"
#include "engine/sql/services/ZYRLocalSQLServices.h"
#include "organizer/data/DataForm.h"
#include "organizer/views/NodeBlob.h"
#include "organizer/views/diagram/DiagramView.h"
#include "organizer/views/document/DocumentView.h"
#include "platform/ui/ScriptedDialogService.h"
#include "platform/ui/diagram/editor/DiagramControl.h"
#include "platform/ui/diagram/model/TextForm.h"
#include "platform/ui/wordprocessor/codec/DocFormat.h"
#include "platform/ui/wordprocessor/codec/DocPictures.h"
#include "platform/ui/wordprocessor/codec/PageSetup.h"
#include "platform/ui/wordprocessor/codec/RtfWriter.h"
#include "platform/ui/wordprocessor/editor/DocEditor.h"

namespace {

namespace fs = std::filesystem;
using kv::organizer::TDataForm;
using kv::organizer::views::LocateNode;

QApplication& App() {
  static int Argc = 1;
  static char Name[] = "organizer_views_bench";
  static char* Argv[] = {Name, nullptr};
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  static QApplication* A = new QApplication(Argc, Argv);  // lives until exit
  return *A;
}

// A collection in a private folder, removed at the end.
struct TCollection {
  fs::path Dir = fs::temp_directory_path() / ("kvviews." + std::to_string(::getpid()));
  std::unique_ptr<kv::engine::sql::TZYREngine> Engine =
      std::make_unique<kv::engine::sql::TZYREngine>(std::make_unique<kv::engine::sql::TZYRLocalSQLServices>());
  std::unique_ptr<TDataForm> Form;
  kv::ui::TScriptedDialogService Dialogs;
  TCollection() {
    App();
    fs::create_directories(Dir);
    Form = std::make_unique<TDataForm>(*Engine);
    Form->CreateCollection((Dir / "bench.adb").string());
    Form->OpenTables();
  }
  ~TCollection() {
    Form.reset();
    fs::remove_all(Dir);
  }
  // A node of Type with Bytes in Field (none when empty); its identifier.
  int64_t AddNode(const char* Type, const char* Field, const QByteArray& Bytes) {
    auto& T = Form->TblNodeData;
    T.Append();
    T.FieldByName("Nodetype").SetAsString(Type);
    if (!Bytes.isEmpty()) T.WriteBLOB(T.FieldByName(Field), Bytes.toStdString());
    T.Post();
    return T.FieldByName("NodeID").GetAsLargeInt();
  }
};

// Paragraphs of ordinary words (a few misspelt), a table every 40
// paragraphs and a picture every 80, until the RTF holds Bytes.
QByteArray DocumentRtf(int Bytes) {
  QTextDocument Doc;
  QTextCursor C(&Doc);
  QTextCharFormat Bold;
  Bold.setFontWeight(QFont::Bold);
  QImage Picture(120, 90, QImage::Format_RGB32);
  Picture.fill(QColor(40, 120, 200));
  QByteArray Png;
  QBuffer Buffer(&Png);
  Buffer.open(QIODevice::WriteOnly);
  Picture.save(&Buffer, "PNG");
  QByteArray Rtf;
  for (int Para = 0; Rtf.size() < Bytes; ++Para) {
    C.insertText(QStringLiteral("Meeting notes %1: the comittee agreed on the budget, ").arg(Para));
    C.insertText(QStringLiteral("the schedule"), Bold);
    C.insertText(QStringLiteral(" and the next steps for the garden project before winter."));
    C.insertBlock();
    if (Para % 40 == 39) {
      QTextTable* T = C.insertTable(2, 3);
      for (int Cell = 0; Cell < 6; ++Cell)
        T->cellAt(Cell / 3, Cell % 3).firstCursorPosition().insertText(QStringLiteral("item %1").arg(Cell));
      C.movePosition(QTextCursor::End);
    }
    if (Para % 80 == 79) {
      C.insertImage(kv::ui::wp::AddPicture(Doc, Png, QStringLiteral("pngblip")));
      C.insertBlock();
    }
    if (Para % 200 == 199) Rtf = kv::ui::wp::WriteRtf(Doc, kv::ui::wp::TPageSetup());
  }
  return Rtf;
}

// 1,000 blocks on a 40-wide grid, each linked to its right-hand neighbour.
QByteArray DiagramText() {
  using namespace kv::ui::diagram;
  const auto Shapes = AllShapes();
  TDiagram D;
  for (int I = 0; I < 1000; ++I) {
    TDiagramBlock B;
    B.Id = I + 1;
    B.Shape = Shapes[size_t(I) % Shapes.size()].Shape;
    B.Rect = QRectF((I % 40) * 140.0, (I / 40) * 100.0, 100, 60);
    B.Text = QString("Step %1").arg(I + 1);
    D.Blocks.push_back(B);
  }
  for (int I = 0; I + 1 < 1000; ++I) {
    if (I % 40 == 39) continue;
    TDiagramLink L;
    L.Id = 1001 + I;
    L.Source = {I + 1, 0, TArrowShape::None};
    L.Target = {I + 2, 0, TArrowShape::SolidArrow};
    D.Links.push_back(L);
  }
  return WriteDiagramText(D);
}

void BM_OpenDocumentNode1MB(benchmark::State& State) {
  TCollection C;
  const QByteArray Rtf = DocumentRtf(1 << 20);
  const int64_t Big = C.AddNode("Document", "Data", Rtf);
  const int64_t Empty = C.AddNode("Document", "Data", {});
  kv::organizer::views::TDocumentView View(*C.Form, C.Dialogs);
  View.SetSpellCheck(State.range(0) != 0);
  View.resize(900, 700);
  View.show();
  for (auto _ : State) {
    LocateNode(C.Form->TblNodeData, "NodeID", Empty);
    View.ActiShowmodeExecute();
    LocateNode(C.Form->TblNodeData, "NodeID", Big);
    View.ActiShowmodeExecute();
    QApplication::processEvents();
    benchmark::DoNotOptimize(View.Editor()->Document()->characterCount());
  }
  State.SetBytesProcessed(State.iterations() * Rtf.size());
}
// Argument: spelling checked (1, as always in the program) or not (0).
BENCHMARK(BM_OpenDocumentNode1MB)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

// The parts of the document figure: the codec reading the same RTF into a
// document nobody shows (argument 1: and laying all of it out, which the
// editor leaves to idle time), and the editor loading it without the data
// module.
void BM_DocumentRtfReadOnly(benchmark::State& State) {
  App();
  const QByteArray Rtf = DocumentRtf(1 << 20);
  for (auto _ : State) {
    QTextDocument Doc;
    kv::ui::wp::LoadDocument(std::string_view(Rtf.constData(), size_t(Rtf.size())), Doc);
    if (State.range(0)) {
      Doc.setTextWidth(880);
      benchmark::DoNotOptimize(Doc.size());
    }
    benchmark::DoNotOptimize(Doc.characterCount());
  }
  State.SetBytesProcessed(State.iterations() * Rtf.size());
}
BENCHMARK(BM_DocumentRtfReadOnly)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_DocumentEditorLoadOnly(benchmark::State& State) {
  App();
  const QByteArray Rtf = DocumentRtf(1 << 20);
  kv::ui::wp::TDocEditor Editor;
  Editor.resize(900, 700);
  Editor.show();
  for (auto _ : State) {
    Editor.LoadFromBytes({});
    Editor.LoadFromBytes(Rtf);
    QApplication::processEvents();
    benchmark::DoNotOptimize(Editor.Document()->characterCount());
  }
  State.SetBytesProcessed(State.iterations() * Rtf.size());
}
BENCHMARK(BM_DocumentEditorLoadOnly)->Unit(benchmark::kMillisecond);

void BM_OpenDiagramNode1000Blocks(benchmark::State& State) {
  TCollection C;
  const QByteArray Text = DiagramText();
  const int64_t Big = C.AddNode("Document", "DiagramS", Text);
  const int64_t Empty = C.AddNode("Document", "DiagramS", {});
  kv::organizer::views::TDiagramView View(*C.Form, C.Dialogs);
  View.resize(900, 700);
  View.show();
  for (auto _ : State) {
    View.ActreadExecute(Empty);
    View.ActreadExecute(Big);
    QApplication::processEvents();
    benchmark::DoNotOptimize(View.Diagram()->Diagram().Blocks.size());
  }
  State.SetBytesProcessed(State.iterations() * Text.size());
}
BENCHMARK(BM_OpenDiagramNode1000Blocks)->Unit(benchmark::kMillisecond);

}  // namespace
