// The collection's statistics the About window shows: the database's format
// version, page size and page counts, its density, the backup compression
// and the archive's size and free space, as the lines of the window. Every
// product of pages and page size is computed in 64 bits: a collection of
// 65535-byte pages passes 4 GiB at 65,538 pages.
#pragma once

#include <QString>
#include <array>
#include <cstdint>
#include <optional>

namespace kv::engine::sql {
class TZYRDatabase;
}
namespace kv::archive {
class TParcelon;
}

namespace kv::organizer {

struct TCollectionFigures {
  QString Version;            // the engine's version text ("4.06 ")
  int64_t PageSize = 0;       // bytes
  int64_t FreePages = 0;
  int64_t TotalPages = 0;
  int64_t UsedPages = 0;
  double UsedPercent = 0;
  std::optional<QString> BackupMode;  // value of the first line of section Backup
  std::optional<int64_t> ArchiveSize;  // bytes; none without an archive
  std::optional<int64_t> ArchiveFree;
};

// The figures of a connected database and its archive (nil: none). Raises
// the engine's error when it cannot give one.
TCollectionFigures ReadCollectionFigures(kv::engine::sql::TZYRDatabase& Database, kv::archive::TParcelon* Archive,
                                         std::optional<QString> BackupMode);

// The ten statistics lines, in the order of the window's labels: version,
// page size, free, total and used pages, density, backup mode, disk size,
// disk free and one unused. A value that is missing leaves its label's
// caption (Captions) in place.
inline constexpr int kStatisticsLines = 10;
using TStatisticsLines = std::array<QString, kStatisticsLines>;
TStatisticsLines StatisticsLines(const TCollectionFigures& Figures, const TStatisticsLines& Captions);

// The captions the labels start with.
const TStatisticsLines& StatisticsCaptions();

}  // namespace kv::organizer
