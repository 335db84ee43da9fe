// The header of a wireless bitmap (type 0): type and fixed-header bytes of 0,
// then width and height as multi-byte integers (7 bits a byte, high bit set on
// every byte but the last). The format has no signature, so a header only
// counts when the file holds exactly the rows it announces.
#pragma once

#include <QByteArray>
#include <cstdint>
#include <optional>

namespace kv::ui {

struct TWbmpHeader {
  int64_t Width = 0;
  int64_t Height = 0;
  int64_t HeaderSize = 0;  // bytes before the first row
};

// The header when Data is a plausible type-0 WBMP, otherwise nothing.
std::optional<TWbmpHeader> ReadWbmpHeader(const QByteArray& Data);

}  // namespace kv::ui
