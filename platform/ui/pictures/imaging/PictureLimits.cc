/*
 * Refuses picture dimensions that are empty or beyond the limits by raising EPictureError with the
 * size in its message.
 */
#include "platform/ui/pictures/imaging/PictureLimits.h"

#include <string>

#include "platform/ui/pictures/imaging/PictureError.h"

namespace kv::ui {

void CheckPictureSize(int64_t Width, int64_t Height) {
  if (Width <= 0 || Height <= 0)
    throw EPictureError("The picture has no pixels (" + std::to_string(Width) + " x " +
                        std::to_string(Height) + ")");
  // The sides are tested first, so the product stays below 2^32 and cannot overflow; 10000 x 10000
  // just passes.
  if (Width > kMaxPictureSide || Height > kMaxPictureSide || Width * Height > kMaxPicturePixels)
    throw EPictureError("The picture is too large: " + std::to_string(Width) + " x " +
                        std::to_string(Height) + " pixels (at most 100 megapixels are read)");
}

}  // namespace kv::ui
