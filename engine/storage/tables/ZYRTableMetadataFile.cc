/*
 * Copies whole byte strings between a stream and a table's internal file, through the base class's
 * buffer. CreateFile returns the first page number, which the transfer methods take to open the
 * file again. Each of them reads the stored file before it uses the buffer, and empty content is
 * refused in both directions. The second class adds only creation, under its own page type and
 * with optional page visibility.
 */
#include "engine/storage/tables/ZYRTableMetadataFile.h"

#include "engine/base/runtime/ZYRException.h"
#include "engine/storage/file/ZYRDatabaseFormat.h"

namespace kv::engine {

TZYRTableMetadataFile::TZYRTableMetadataFile(TZYRPageManager* PageManager)
    : TZYRInternalDBFile(PageManager, ZYRPageTypeIDTableMetadata) {}

int32_t TZYRTableMetadataFile::CreateFile(int32_t SessionID, int32_t OwnerID) {
  TZYRInternalDBFile::CreateFile(SessionID, OwnerID);
  return GetFirstPageNo();
}

void TZYRTableMetadataFile::ReadToStream(int32_t SessionID, int32_t FirstPageNo, os::TStream& Stream) {
  OpenFile(FirstPageNo, false);
  ReadFile(SessionID);
  if (GetSize() <= 0) throw EZYRException::CreateFmt(10667, "Error - invalid file size = %d", GetSize());
  Stream.SetSize(GetSize());
  if (Stream.Write(GetBuffer(), GetSize()) != GetSize())
    throw EZYRException::CreateFmt(10667, "Error - invalid file size = %d", GetSize());
  Stream.SetPosition(0);
}

void TZYRTableMetadataFile::WriteFromStream(int32_t SessionID, int32_t FirstPageNo, os::TStream& Stream) {
  OpenFile(FirstPageNo, false);
  const int64_t size = Stream.Size();
  // Checked before the file is read or its buffer resized, so a refused stream leaves the stored
  // content as it was. The upper limit also keeps the int32_t cast below exact.
  if (size <= 0 || size > INT32_MAX - 12)
    throw EZYRException::CreateFmt(10668, "Error - invalid file size = %d", size);
  ReadFile(SessionID);  // the page list then holds the current chain
  SetBufferSize(int32_t(size));
  Stream.SetPosition(0);
  if (Stream.Read(GetBuffer(), size) != size)
    throw EZYRException::CreateFmt(10668, "Error - invalid file size = %d", size);
  Stream.SetPosition(0);
  WriteFile(SessionID);
}

TZYRTableMostUpdatedFile::TZYRTableMostUpdatedFile(TZYRPageManager* PageManager, TZYRPageVisibility* Visibility)
    : TZYRInternalDBFile(PageManager, ZYRPageTypeIDTableMostUpdated, Visibility) {}

int32_t TZYRTableMostUpdatedFile::CreateFile(int32_t SessionID, int32_t OwnerID) {
  TZYRInternalDBFile::CreateFile(SessionID, OwnerID);
  return GetFirstPageNo();
}

}  // namespace kv::engine
