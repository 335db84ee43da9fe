// Our reader of PCX pictures and of DCX files (PCX pages behind a table of
// offsets). Every size in the header is checked against the bytes present and
// the picture limits before anything is allocated; damaged data raises
// EPictureError.
#pragma once

#include <QByteArray>
#include <QImage>

namespace kv::ui {

// The picture of a PCX file: indexed for palette and bit-plane pictures, RGB32
// for three planes of 8 bits, ARGB32 for four.
QImage DecodePcx(const QByteArray& Data);

// The number of pages of a DCX file.
int DcxPageCount(const QByteArray& Data);

// Page Page (from 0) of a DCX file.
QImage DecodeDcx(const QByteArray& Data, int Page = 0);

}  // namespace kv::ui
