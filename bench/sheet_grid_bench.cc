// libs: kv_sheetgrid_import kv_sheetgrid_codec
// The sheet grid's hot paths: the whole sheet is saved after every cell
// edit and loaded on every visit of a node, so a full 50 x 500 sheet must
// take well under 10 ms each way; and importing a 10,000-row CSV file,
// beside Python's csv module reading the same text.
#include <benchmark/benchmark.h>

#include <QTemporaryDir>
#include <cstdio>
#include <cstdlib>

#include "platform/ui/sheetgrid/codec/SheetCodec.h"
#include "platform/ui/sheetgrid/import/DelimitedText.h"

namespace kv::ui::grid {
namespace {

TSheetData FullSheet() {
  TSheetData S(50, 500);
  for (int R = 0; R < 500; R++)
    for (int C = 0; C < 50; C++)
      S.SetCell(C, R, (R + C) % 10 == 0 ? QString("line %1\nnext, %2").arg(R).arg(C) : QString("cell %1.%2").arg(R).arg(C));
  return S;
}

void BM_SaveFullSheet(benchmark::State& State) {
  const TSheetData Sheet = FullSheet();
  for (auto _ : State) benchmark::DoNotOptimize(SaveSheet(Sheet));
  State.SetItemsProcessed(State.iterations() * 50 * 500);
}
BENCHMARK(BM_SaveFullSheet)->Unit(benchmark::kMillisecond);

void BM_LoadFullSheet(benchmark::State& State) {
  const QByteArray Bytes = SaveSheet(FullSheet());
  for (auto _ : State) benchmark::DoNotOptimize(LoadSheet(Bytes, "sheet.grid"));
  State.SetBytesProcessed(State.iterations() * Bytes.size());
}
BENCHMARK(BM_LoadFullSheet)->Unit(benchmark::kMillisecond);

QByteArray Csv10000Rows() {
  QByteArray Csv;
  for (int R = 0; R < 10000; R++)
    Csv += QString("%1,\"Name %1, Jr.\",%2.5,\"said \"\"hi\"\"\",plain text field\r\n").arg(R).arg(R * 3).toUtf8();
  return Csv;
}

void BM_ImportCsv10000Rows(benchmark::State& State) {
  const QByteArray Csv = Csv10000Rows();
  for (auto _ : State) benchmark::DoNotOptimize(ReadDelimitedText(Csv, QChar(), "bench.csv").ToSheet());
  State.SetBytesProcessed(State.iterations() * Csv.size());
}
BENCHMARK(BM_ImportCsv10000Rows)->Unit(benchmark::kMillisecond);

// Python's csv module parsing the same text into rows, timed inside Python
// (interpreter start-up left out).
void BM_PythonCsv10000Rows(benchmark::State& State) {
  if (std::system("command -v python3 > /dev/null") != 0) {
    State.SkipWithError("python3 not installed");
    return;
  }
  QTemporaryDir Dir;
  const QString Path = Dir.filePath("bench.csv");
  const QByteArray Csv = Csv10000Rows();
  if (FILE* F = std::fopen(Path.toLocal8Bit().constData(), "wb")) {
    std::fwrite(Csv.constData(), 1, static_cast<size_t>(Csv.size()), F);
    std::fclose(F);
  }
  const std::string Cmd = "python3 -c \"import csv,io,sys,time\n"
                          "t=open(sys.argv[1],encoding='utf-8',newline='').read()\n"
                          "s=time.perf_counter();list(csv.reader(io.StringIO(t)));print(time.perf_counter()-s)\" '" +
                          Path.toStdString() + "'";
  for (auto _ : State) {
    FILE* P = popen(Cmd.c_str(), "r");
    double Seconds = 0;
    if (!P || std::fscanf(P, "%lf", &Seconds) != 1) State.SkipWithError("python3 failed");
    if (P) pclose(P);
    State.SetIterationTime(Seconds);
  }
  State.SetBytesProcessed(State.iterations() * Csv.size());
}
BENCHMARK(BM_PythonCsv10000Rows)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);

}  // namespace
}  // namespace kv::ui::grid
