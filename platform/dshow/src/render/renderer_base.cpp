/*
 * Accepts a media type only if it is video with a known pixel format.
 */
#include "render/renderer_base.h"

#include "source/pixel_formats.h"

namespace dshow {

bool IsShowableVideo(const AM_MEDIA_TYPE& type) {
  return type.majortype == MEDIATYPE_Video && FindPixelFormatBySubtype(type.subtype).has_value();
}

}  // namespace dshow
