#include "render/renderer_base.h"

namespace dshow {

bool IsShowableVideo(const AM_MEDIA_TYPE& type) {
  if (type.majortype != MEDIATYPE_Video) return false;
  for (const GUID* subtype : {&MEDIASUBTYPE_YUY2, &MEDIASUBTYPE_NV12, &MEDIASUBTYPE_IYUV, &MEDIASUBTYPE_MJPG}) {
    if (type.subtype == *subtype) return true;
  }
  return false;
}

}  // namespace dshow
