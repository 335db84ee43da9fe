// Shared by the picture tests: fixtures, the PSNR of two pictures, and Pillow
// (Debian's python3-pil) as the independent reader and processor.
#pragma once

#include <gtest/gtest.h>

#include <QByteArray>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <cmath>
#include <limits>

#include "tests/platform/ui/QtTestApp.h"

namespace kv::testing {

inline QString DataPath(const QString& Name) { return QString(KV_TEST_DATA) + "/" + Name; }

inline QByteArray ReadFixture(const QString& Name) {
  QFile F(DataPath(Name));
  if (!F.open(QIODevice::ReadOnly)) ADD_FAILURE() << "missing fixture " << Name.toStdString();
  return F.readAll();
}

inline void WriteFile(const QString& Path, const QByteArray& Data) {
  QFile F(Path);
  ASSERT_TRUE(F.open(QIODevice::WriteOnly | QIODevice::Truncate)) << Path.toStdString();
  ASSERT_EQ(F.write(Data), Data.size());
}

// Peak signal-to-noise ratio of two pictures of one size in dB over red,
// green, blue and alpha (infinity when equal, -1 when the sizes differ).
inline double Psnr(const QImage& A0, const QImage& B0) {
  if (A0.size() != B0.size() || A0.isNull()) return -1;
  const QImage A = A0.convertToFormat(QImage::Format_ARGB32);
  const QImage B = B0.convertToFormat(QImage::Format_ARGB32);
  double Sum = 0;
  for (int Y = 0; Y < A.height(); Y++) {
    const auto* La = reinterpret_cast<const QRgb*>(A.constScanLine(Y));
    const auto* Lb = reinterpret_cast<const QRgb*>(B.constScanLine(Y));
    for (int X = 0; X < A.width(); X++) {
      const int D[4] = {qRed(La[X]) - qRed(Lb[X]), qGreen(La[X]) - qGreen(Lb[X]),
                        qBlue(La[X]) - qBlue(Lb[X]), qAlpha(La[X]) - qAlpha(Lb[X])};
      for (int V : D) Sum += V * V;
    }
  }
  if (Sum == 0) return std::numeric_limits<double>::infinity();
  const double Mse = Sum / (4.0 * A.width() * A.height());
  return 10 * std::log10(255.0 * 255.0 / Mse);
}

// Runs the Pillow oracle (pil_oracle.py beside the tests) with Args; fails
// the test when it does not succeed.
inline bool RunPillow(const QStringList& Args) {
  QProcess P;
  P.start("/usr/bin/python3", QStringList{QString(KV_TEST_DATA) + "/../pil_oracle.py"} + Args);
  if (!P.waitForFinished(60000) || P.exitStatus() != QProcess::NormalExit || P.exitCode() != 0) {
    ADD_FAILURE() << "Pillow oracle failed (python3-pil installed?): "
                  << P.readAllStandardError().toStdString();
    return false;
  }
  return true;
}

}  // namespace kv::testing
