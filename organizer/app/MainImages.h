// The main window's image list: the node tree's images (by type: 1 root,
// 2 document, 3 sheet, 4 files, 7 pictures; 0 a new child, 8 a new root)
// and the connection images of the status bar (5 connected, 6 not).
// Drawn here, so the program carries no image files.
#pragma once

#include <QIcon>
#include <QList>

namespace kv::organizer {

inline constexpr int kMainImageCount = 9;

// The images, index for index; made once.
const QList<QIcon>& MainImageList();

}  // namespace kv::organizer
