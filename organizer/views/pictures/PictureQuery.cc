/*
 * Builds the picture list's SQL; the alias Image gives the grid one field name for either picture
 * column.
 */
#include "organizer/views/pictures/PictureQuery.h"

namespace kv::organizer::pictures {

std::string OrderField(int SortIndex) {
  switch (SortIndex) {
    case 0: return "CreateDate";
    case 1: return "SavedDate";
    default: return "Filename";
  }
}

std::string PictureQueryText(bool ShowThumbnails, int64_t NodeID, const std::string& Order) {
  // Order goes in as raw SQL text, so pass a field name such as OrderField returns.
  return std::string("select PictureID, NodeID, Filename, FileSize, CreateDate, SavedDate, FilenameOnly, Notes, ") +
         (ShowThumbnails ? "ThumbNail" : "ImageFile") + " as Image, DisplayThumbnail from NodePictures where NodeID = " +
         std::to_string(NodeID) + " order by " + Order;
}

}  // namespace kv::organizer::pictures
