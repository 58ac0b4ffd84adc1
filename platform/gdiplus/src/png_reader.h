// Decodes PNG data with Qt's reader into pixels the image owns. An embedded colour profile is
// read by Qt but never applied to the pixels.
#pragma once

#include <gdiplus.h>

#include <QImage>

#include <cstdint>
#include <span>

namespace gdiplus {

Gdiplus::Status ReadPng(std::span<const std::uint8_t> data, QImage& pixels);

}  // namespace gdiplus
