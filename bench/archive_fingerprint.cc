// Writes the same archives by the same operations at every compression level
// and prints one hash of each archive's bytes, with the times of directory
// entries (and the checksums of directory pages that cover them) left out.
// Run it before and after a change to the store: equal lines mean the change
// left the stored bytes as they were. Usage: archive_fingerprint [threads].
#include <sys/stat.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "archive/KBXCompression.h"
#include "archive/KBXFileStream.h"
#include "archive/Parcelon.h"

namespace {

using namespace kv::archive;
namespace fs = std::filesystem;

std::vector<uint8_t> Content(int Kind, size_t Size, uint32_t Seed) {
  std::mt19937 rng(Seed);
  std::vector<uint8_t> v(Size);
  static const char text[] = "the archive keeps every page of a folder of notes 2026 ";
  for (size_t i = 0; i < Size; ++i) {
    switch (Kind % 3) {
      case 0: v[i] = uint8_t(text[(i + rng() % 3 * (i % 7 == 0)) % (sizeof text - 1)]); break;
      case 1: v[i] = uint8_t((i % 256) + rng() % 8); break;
      default: v[i] = i % 64 < 32 ? uint8_t(rng()) : uint8_t(i); break;
    }
  }
  return v;
}

void WriteHost(const fs::path& p, const std::vector<uint8_t>& d) {
  std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(d.data()), std::streamsize(d.size()));
}

uint64_t Fnv(uint64_t h, const uint8_t* p, size_t n) {
  for (size_t i = 0; i < n; ++i) h = (h ^ p[i]) * 0x100000001B3ull;
  return h;
}

// The hash of an archive file (one part) without directory times.
uint64_t ArchiveHash(const std::string& File) {
  std::ifstream in(File, std::ios::binary);
  std::vector<uint8_t> d((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const size_t base = 280;
  auto le32 = [&](size_t at) { return int32_t(uint32_t(d[at]) | uint32_t(d[at + 1]) << 8 | uint32_t(d[at + 2]) << 16 | uint32_t(d[at + 3]) << 24); };
  const int32_t pageSize = le32(base + 16), dirPages = le32(base + 36);
  int32_t page = le32(base + 40);
  for (int32_t i = 0; i < dirPages && page > 0; ++i) {
    const size_t at = base + size_t(page) * size_t(pageSize);
    std::fill(d.begin() + long(at + 4), d.begin() + long(at + 8), 0);
    for (int32_t k = 0; k < (pageSize - 32) / 512; ++k)
      std::fill(d.begin() + long(at + 32 + size_t(k) * 512 + 12), d.begin() + long(at + 32 + size_t(k) * 512 + 36), 0);
    page = le32(at);
  }
  return Fnv(0xCBF29CE484222325ull, d.data(), d.size());
}

void Run(const std::string& Work, uint8_t Level, int32_t Threads) {
  const std::string file = Work + "/a" + std::to_string(Level) + ".kbx";
  {
    TParcelon p(file, TParcelon::kModeCreate, "", "", "", Level);
    p.SetThreadCount(Threads);
    // Files across block boundaries, empty ones and many small ones in folders.
    const size_t sizes[] = {0, 1, 700, 4064, 4065, 65536, 1048575, 1048577, 1572865, 3300000};
    for (int i = 0; i < 10; ++i) {
      const fs::path host = fs::path(Work) / "host.bin";
      WriteHost(host, Content(i, sizes[i], uint32_t(i)));
      p.ForceDirectories("\\big" + std::to_string(i % 3));
      TKBXFileStream s(&p, "\\big" + std::to_string(i % 3) + "\\f" + std::to_string(i), TParcelon::kModeCreate);
      s.LoadFromFile(host.string());
    }
    for (int i = 0; i < 600; ++i) {
      const fs::path host = fs::path(Work) / "small.bin";
      WriteHost(host, Content(i, 100 + size_t(i) * 37 % 9000, uint32_t(1000 + i)));
      p.ForceDirectories("\\small\\d" + std::to_string(i % 17));
      p.ImportFile(host.string(), "\\small\\d" + std::to_string(i % 17) + "\\s" + std::to_string(i));
    }
    // Small writes with seeks, a rewrite in the middle and a cut.
    {
      TKBXFileStream s(&p, "\\written", TParcelon::kModeCreate);
      const auto chunk = Content(0, 1000, 5);
      for (int i = 0; i < 2500; ++i) s.Write(chunk.data(), 1000);
      s.Seek(1500000, 0);
      const auto mid = Content(2, 70000, 6);
      s.Write(mid.data(), int64_t(mid.size()));
      s.SetSize(2000001);
    }
    p.DeleteFile("\\small\\d3\\s3");
    p.DeleteFile("\\big1\\f4");
    p.RenameFile("\\small\\d4\\s4", "\\renamed");
    p.CopyFile("\\big0\\f9", "\\copied");
    for (int i = 0; i < 30; ++i) p.DeleteFile("\\small\\d" + std::to_string(i % 17) + "\\s" + std::to_string(i * 7));
    const fs::path host = fs::path(Work) / "again.bin";
    WriteHost(host, Content(1, 123456, 77));
    p.ImportFile(host.string(), "\\small\\d0\\s0");
  }
  std::printf("level %d  %016llx  %lld bytes\n", int(Level), (unsigned long long)ArchiveHash(file),
              (long long)fs::file_size(file));
}

}  // namespace

int main(int argc, char** argv) {
  const int32_t threads = argc > 1 ? std::atoi(argv[1]) : 0;
  std::string tmpl = (fs::temp_directory_path() / "kbxprint.XXXXXX").string();
  const std::string work = ::mkdtemp(tmpl.data());
  for (uint8_t level = 0; level <= kMaxCompressionLevel; ++level) Run(work, level, threads);
  fs::remove_all(work);
}
