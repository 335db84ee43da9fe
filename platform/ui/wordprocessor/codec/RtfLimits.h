// Bounds the RTF reader keeps whatever its input says, so that damaged or
// hostile data costs bounded memory and time and still yields its text.
#pragma once

#include <cstdint>

namespace kv::ui::wp {

inline constexpr int kMaxGroupDepth = 256;          // deeper groups are skipped whole
inline constexpr int kMaxControlWordLength = 32;    // further letters are dropped
inline constexpr int kMaxFonts = 4096;              // font table entries kept
inline constexpr int kMaxColors = 4096;             // colour table entries kept
inline constexpr int kMaxFontNameLength = 256;      // characters of a font name
inline constexpr int kMaxUnicodeSkip = 16;          // \ucN fallback count
inline constexpr int64_t kMaxPictureBytes = 64 << 20;  // one picture's data
inline constexpr int64_t kMaxAllPictureBytes = 512 << 20;  // all pictures of a document
inline constexpr int kMaxPictures = 10000;
inline constexpr int kMaxTableColumns = 63;
inline constexpr int kMaxTableCells = 200000;       // cells of all tables together
inline constexpr int kMaxLists = 1024;              // list definitions and overrides
inline constexpr int kMaxFieldInstruction = 4096;   // characters of a field instruction
inline constexpr int32_t kMaxTwips = 31680;         // 22 inches: indents, spacing, widths
inline constexpr int32_t kMaxPaperTwips = 31680 * 2;

}  // namespace kv::ui::wp
