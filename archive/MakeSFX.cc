// MakeSFX: a self-extracting archive is the restore program's bytes, a part
// header and the whole logical archive. The restore program finds the header
// by its signature; the archive appended behind an ELF program does not
// disturb it. The part header's size is made to cover the program, the
// header and the whole archive, so an archive of any size stays readable.
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <random>

#include "archive/KBXDiskFile.h"
#include "archive/KBXException.h"
#include "archive/KBXHugeFile.h"
#include "archive/Parcelon.h"

namespace kv::archive {

void MakeSFX(const std::string& ArchiveFileName, const std::string& StubFileName,
             const std::string& TargetFileName) {
  if (StubFileName.empty()) throw EKBXException("MakeSFX - Varnoth file name is blank");
  TKBXDiskFile stub(StubFileName, true, false);
  if (!stub.Open(false)) throw EKBXException("MakeSFX - Cannot open file " + StubFileName);
  struct stat st;
  if (::stat(ArchiveFileName.c_str(), &st) != 0)
    throw EKBXException("MakeSFX - Cannot open file " + ArchiveFileName);
  TKBXHugeFile archive(ArchiveFileName, true, false, false, -1);
  if (!archive.Open(false, false)) throw EKBXException("MakeSFX - Cannot open file " + ArchiveFileName);

  // Written beside the target and renamed into place when complete.
  std::filesystem::path target(TargetFileName);
  std::string temp = (target.has_parent_path() ? target.parent_path().string() + "/" : std::string()) +
                     "." + target.filename().string() + "." + std::to_string(std::random_device{}() % 1000000) + ".tmp";
  TKBXDiskFile out(temp, false, true);
  if (!out.Open(true)) throw EKBXException("MakeSFX - Cannot create file " + TargetFileName);
  try {
    const int64_t stubSize = stub.GetSize();
    stub.SetPosition(0);
    out.CopyFrom(stub, stubSize);
    archive.AppendToStream(out);
    const int64_t need = stubSize + kPartHeaderSize + archive.GetSize();
    uint8_t field[8];
    out.SetPosition(stubSize + kPartSizeOffset);
    out.ReadBuffer(field, 8);
    if (LoadLE64s(field) < need) {
      StoreLE64(field, need);
      out.SetPosition(stubSize + kPartSizeOffset);
      out.WriteBuffer(field, 8);
    }
    out.Flush();
    out.Close();
  } catch (...) {
    out.Close();
    ::unlink(temp.c_str());
    throw;
  }
  ::chmod(temp.c_str(), 0755);
  if (std::rename(temp.c_str(), TargetFileName.c_str()) != 0) {
    ::unlink(temp.c_str());
    throw EKBXException("MakeSFX - Cannot create file " + TargetFileName);
  }
}

}  // namespace kv::archive
