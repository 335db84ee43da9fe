// The text of the query that lists a node's pictures, and the order field
// the file and picture lists share.
#pragma once

#include <cstdint>
#include <string>

namespace kv::organizer::pictures {

// The order field of the sort choice's entry: 0 "CreateDate", 1 "SavedDate",
// 2 "Filename"; any other entry (none chosen yet, an empty choice) "Filename",
// so that the query always has an order.
std::string OrderField(int SortIndex);

// "select PictureID, ..., ThumbNail as Image, DisplayThumbnail from
// NodePictures where NodeID = <id> order by <field>"; ImageFile in place of
// ThumbNail when the node shows full pictures (ShowTN false).
std::string PictureQueryText(bool ShowThumbnails, int64_t NodeID, const std::string& Order);

}  // namespace kv::organizer::pictures
