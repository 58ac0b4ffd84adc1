// Whether a frame arrived whole, told from its structure alone, cheaply enough for the streaming
// thread: a capture takes only such frames, while the screen shows whatever came.
#pragma once

#include "media_frame.h"

namespace dshow {

// An MJPEG frame is whole when its headers lead to a scan and the scan ends with the end-of-image
// marker (zero bytes after it are padding some cameras add). A USB transfer that loses the end of
// a frame leaves it without that marker; it still decodes, grey from where the data stops.
// Frames of the other formats are dropped by the source when short, so each one that arrives is
// whole.
bool IsWholeFrame(const MediaFrame& frame);

}  // namespace dshow
