// libs: kv_ui_settings
// The settings file: a 1,000-line file read (one section by position) and a
// key written in place (parse, serialise, atomic replace), beside Qt's
// QSettings reading and writing the same file. The program reads and writes
// this file at start-up and after most commands.
#include <benchmark/benchmark.h>

#include <QFile>
#include <QSettings>
#include <QTemporaryDir>

#include "platform/ui/settings/SettingsFile.h"

namespace kv::ui::settings {
namespace {

// 50 sections of 19 keys with a header and a blank line each: 1,050 lines.
QString MakeFile(const QTemporaryDir& Dir) {
  const QString Path = Dir.filePath("Plumbex.ini");
  QByteArray Text;
  for (int S = 0; S < 50; S++) {
    Text += "[Section" + QByteArray::number(S) + "]\n";
    for (int K = 0; K < 19; K++)
      Text += "Key" + QByteArray::number(K) + "=/home/user/Collections/notes " + QByteArray::number(S * 19 + K) + ".adb\n";
    Text += "\n";
  }
  QFile F(Path);
  F.open(QIODevice::WriteOnly);
  F.write(Text);
  return Path;
}

void BM_ReadSection(benchmark::State& State) {
  QTemporaryDir Dir;
  const TSettingsFile File(MakeFile(Dir));
  for (auto _ : State) benchmark::DoNotOptimize(File.ReadSection("Section25"));
}

void BM_WriteString(benchmark::State& State) {
  QTemporaryDir Dir;
  const TSettingsFile File(MakeFile(Dir));
  int I = 0;
  for (auto _ : State) File.WriteString("Section25", "Key7", QString::number(I++ & 1));
}

void BM_QSettingsRead(benchmark::State& State) {
  QTemporaryDir Dir;
  const QString Path = MakeFile(Dir);
  for (auto _ : State) {
    QSettings Ini(Path, QSettings::IniFormat);
    benchmark::DoNotOptimize(Ini.value("Section25/Key7"));
  }
}

void BM_QSettingsWrite(benchmark::State& State) {
  QTemporaryDir Dir;
  const QString Path = MakeFile(Dir);
  int I = 0;
  for (auto _ : State) {
    QSettings Ini(Path, QSettings::IniFormat);
    Ini.setValue("Section25/Key7", QString::number(I++ & 1));
    Ini.sync();
  }
}

BENCHMARK(BM_ReadSection);
BENCHMARK(BM_WriteString);
BENCHMARK(BM_QSettingsRead);
BENCHMARK(BM_QSettingsWrite);

}  // namespace
}  // namespace kv::ui::settings
