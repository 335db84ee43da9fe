// Reading a whole file of outside input with an upper bound, without
// reserving the bound up front.
#pragma once

#include <QByteArray>
#include <QIODevice>
#include <optional>

namespace kv::ui::grid {

// The device's remaining bytes; nullopt when they exceed Max bytes.
std::optional<QByteArray> ReadBounded(QIODevice& Device, qint64 Max);

}  // namespace kv::ui::grid
