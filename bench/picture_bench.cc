// libs: kv_pictures_imaging
// Thumbnails of many 12-megapixel JPEG photos (the pictures view adds them one
// by one), beside Pillow doing the same (draft mode and thumbnail, as its
// documentation recommends); and one such photo decoded at a grid panel's size
// against decoding it whole. KV_BENCH_PHOTOS sets the number of photos
// (1,000 by default; they are hard links to one generated file, so the disk
// holds one photo and the page cache keeps it).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <QBuffer>
#include <QDir>
#include <QElapsedTimer>
#include <QImageWriter>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <cstdlib>

#include "platform/ui/pictures/imaging/PictureEncoder.h"
#include "platform/ui/pictures/imaging/PictureLoader.h"
#include "platform/ui/pictures/imaging/ShellObjHelper.h"

namespace {

using namespace kv::ui;

// A 4000 x 3000 photo-like picture: smooth light, edges and sensor noise.
QByteArray MakePhoto() {
  QImage Img(4000, 3000, QImage::Format_RGB32);
  QRandomGenerator Rng(42);
  for (int Y = 0; Y < Img.height(); Y++) {
    auto* Line = reinterpret_cast<QRgb*>(Img.scanLine(Y));
    for (int X = 0; X < Img.width(); X++) {
      const int N = static_cast<int>(Rng.bounded(12));
      const int Edge = ((X / 400) + (Y / 300)) % 2 ? 40 : 0;
      Line[X] = qRgb(std::min(255, X * 200 / 4000 + Edge + N), std::min(255, Y * 200 / 3000 + N),
                     std::min(255, 90 + Edge + N));
    }
  }
  QByteArray Out;
  QBuffer B(&Out);
  B.open(QIODevice::WriteOnly);
  QImageWriter W(&B, "jpeg");
  W.setQuality(90);
  W.write(Img);
  return Out;
}

const QByteArray& Photo() {
  static const QByteArray P = MakePhoto();
  return P;
}

int PhotoCount() {
  const char* N = std::getenv("KV_BENCH_PHOTOS");
  return N && std::atoi(N) > 0 ? std::atoi(N) : 1000;
}

// The folder of photos, made once.
struct TPhotoFolder {
  QTemporaryDir Dir;
  QStringList Files;
  TPhotoFolder() {
    const QString First = Dir.filePath("photo0000.jpg");
    QFile F(First);
    F.open(QIODevice::WriteOnly);
    F.write(Photo());
    F.close();
    Files.append(First);
    for (int I = 1; I < PhotoCount(); I++) {
      const QString Name = Dir.filePath(QString("photo%1.jpg").arg(I, 4, 10, QChar('0')));
      if (::link(First.toLocal8Bit().constData(), Name.toLocal8Bit().constData()) == 0) Files.append(Name);
    }
  }
};

TPhotoFolder& Folder() {
  static TPhotoFolder F;
  return F;
}

void BM_ThumbnailsOfPhotos(benchmark::State& State) {
  TPhotoFolder& F = Folder();
  QTemporaryDir EmptyCache;
  const TThumbnailCache Cache(EmptyCache.path());
  for (auto _ : State) {
    for (const QString& File : F.Files) {
      std::unique_ptr<TExtractImage> Extractor;
      QImage Bitmap;
      if (!GetExtractImage(File, Extractor, Cache) || !ExtractThumbnail(*Extractor, 92, 86, Bitmap, 24))
        State.SkipWithError("no thumbnail");
      benchmark::DoNotOptimize(EncodeJpeg(Bitmap));
    }
  }
  State.SetItemsProcessed(State.iterations() * F.Files.size());
  State.counters["photos"] = F.Files.size();
}
BENCHMARK(BM_ThumbnailsOfPhotos)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

// Pillow on the same files: draft mode decodes at a reduced scale like ours.
void BM_PillowThumbnailsOfPhotos(benchmark::State& State) {
  TPhotoFolder& F = Folder();
  const char* Script =
      "import io,sys\nfrom PIL import Image\n"
      "for f in sys.argv[1:]:\n"
      "  im=Image.open(f); im.draft('RGB',(92,86)); im.thumbnail((92,86)); im.save(io.BytesIO(),'JPEG',quality=90)\n";
  for (auto _ : State) {
    QProcess P;
    P.start("/usr/bin/python3", QStringList{"-c", Script} + F.Files);
    if (!P.waitForFinished(-1) || P.exitCode() != 0) State.SkipWithError("Pillow (python3-pil) did not run");
  }
  State.SetItemsProcessed(State.iterations() * F.Files.size());
}
BENCHMARK(BM_PillowThumbnailsOfPhotos)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

void BM_DecodePhotoAtPanelSize(benchmark::State& State) {
  const QByteArray& P = Photo();  // made before the clock runs
  for (auto _ : State) benchmark::DoNotOptimize(LoadPicture(P, QSize(103, 110)));
  State.counters["MB"] = P.size() / 1e6;
}
BENCHMARK(BM_DecodePhotoAtPanelSize)->Unit(benchmark::kMillisecond);

void BM_DecodePhotoFullSize(benchmark::State& State) {
  const QByteArray& P = Photo();
  for (auto _ : State) benchmark::DoNotOptimize(LoadPicture(P));
}
BENCHMARK(BM_DecodePhotoFullSize)->Unit(benchmark::kMillisecond);

}  // namespace
