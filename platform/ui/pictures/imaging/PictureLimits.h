// Bounds that every reader of outside picture data keeps, so a crafted header
// can never ask for a huge allocation.
#pragma once

#include <cstdint>

namespace kv::ui {

// Largest picture any reader decodes: 100 megapixels.
inline constexpr int64_t kMaxPicturePixels = 100'000'000;

// Largest side of a picture: beyond it the pixel count alone could overflow
// a Qt image's 32-bit byte offsets.
inline constexpr int kMaxPictureSide = 65'535;

// Raises EPictureError unless a Width x Height picture may be decoded.
void CheckPictureSize(int64_t Width, int64_t Height);

}  // namespace kv::ui
