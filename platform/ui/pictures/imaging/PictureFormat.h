// The picture formats the viewers read, and their recognition by content:
// a picture's name or extension is never trusted, only its first bytes.
#pragma once

#include <QByteArray>

namespace kv::ui {

enum class TPictureFormat {
  Unknown,
  Jpeg,
  Gif,
  Pcx,
  Dcx,           // several PCX pages behind an offset table
  Bmp,
  Tiff,
  Png,
  Ico,           // icons and cursors
  Tga,
  Pxm,           // PBM, PGM and PPM
  Jpeg2000,      // a JP2 file
  J2kCodestream, // a bare JPEG 2000 code stream
  Wbmp,
  GraphicField,  // the platform's graphic-field header followed by a bitmap
};

// Recognises Data by its signature; Unknown when nothing matches.
TPictureFormat DetectPictureFormat(const QByteArray& Data);

// A short name for messages ("JPEG", "PCX", ...).
const char* PictureFormatName(TPictureFormat Format);

}  // namespace kv::ui
