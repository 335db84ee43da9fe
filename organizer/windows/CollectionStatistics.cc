/*
 * Gathers the figures of an open database and its archive, then turns them into the text lines of
 * the About window. ReadCollectionFigures collects the raw numbers, leaving unset what it is not
 * given, and StatisticsLines formats them over a set of captions. The two share nothing but the
 * figures passed between them. A caption belongs to its line by its position in the array, so both
 * have to keep the same order.
 */
#include "organizer/windows/CollectionStatistics.h"

#include "archive/Parcelon.h"
#include "engine/sql/database/ZYRDatabase.h"
#include "engine/sql/dataset/ZYRDataSet.h"
#include "organizer/text/SizeText.h"

namespace kv::organizer {

namespace {

// "12 (780.00 KB)", "70000 (4.27 GB)": the size text is in gigabytes once
// the bytes reach one.
QString PagesText(int64_t Pages, int64_t PageSize) {
  // The product is taken in 64 bits: 70000 pages of 65536 bytes are 4587520000 bytes, more than 32
  // bits hold.
  return QString::number(Pages) + QStringLiteral(" (") + SizeText(Pages * PageSize) + QStringLiteral(")");
}

}  // namespace

const TStatisticsLines& StatisticsCaptions() {
  static const TStatisticsLines captions = {
      QStringLiteral("Database Version:"), QStringLiteral("Page Size:"), QStringLiteral("Free Pages:"),
      QStringLiteral("Total Pages:"),      QStringLiteral("Used Pages"), QStringLiteral("Density:"),
      QStringLiteral("Backup Mode:"),      QString(),                    QString(),
      QString()};
  return captions;
}

TCollectionFigures ReadCollectionFigures(kv::engine::sql::TZYRDatabase& Database, kv::archive::TParcelon* Archive,
                                         std::optional<QString> BackupMode) {
  TCollectionFigures f;
  f.Version = QString::fromStdString(kv::engine::sql::TZYRDataSet::GetCurrentVersion());
  f.PageSize = Database.GetOptions().GetPageSize();
  f.TotalPages = Database.GetTotalPageCount();
  f.FreePages = Database.GetFreePageCount();
  f.UsedPages = Database.GetUsedPageCount();
  f.UsedPercent = Database.GetUsedPercent();
  f.BackupMode = std::move(BackupMode);
  // Without an archive both sizes stay unset, which StatisticsLines tells apart from a size of 0.
  if (Archive) {
    f.ArchiveSize = Archive->GetArchiveSize();
    f.ArchiveFree = Archive->GetFreeSpaceSize();
  }
  return f;
}

TStatisticsLines StatisticsLines(const TCollectionFigures& F, const TStatisticsLines& Captions) {
  // Lines without a figure keep their caption: given StatisticsCaptions, no backup mode and no
  // archive, l[6] stays "Backup Mode:" and l[7] and l[8] stay blank.
  TStatisticsLines l = Captions;
  l[0] = QStringLiteral("Database Format Version: ") + F.Version;
  l[1] = QStringLiteral("Page Size: ") + SizeText(F.PageSize);
  l[2] = QStringLiteral("Free Pages: ") + PagesText(F.FreePages, F.PageSize);
  l[3] = QStringLiteral("Total Pages: ") + PagesText(F.TotalPages, F.PageSize);
  l[4] = QStringLiteral("Used Pages: ") + PagesText(F.UsedPages, F.PageSize);
  l[5] = QStringLiteral("Density: ") + TwoDecimals(F.UsedPercent) + QStringLiteral(" %");
  if (F.BackupMode) l[6] = QStringLiteral("Backup Mode: ") + *F.BackupMode;
  if (F.ArchiveSize)
    l[7] = QStringLiteral("DiskSize: ") + SizeText(*F.ArchiveSize);
  if (F.ArchiveFree) l[8] = QStringLiteral("DiskFree: ") + SizeText(*F.ArchiveFree);
  return l;
}

}  // namespace kv::organizer
