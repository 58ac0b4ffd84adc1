// Drawing a frame into a rectangle of a window, on the GUI thread.
#pragma once

#include <dshow.h>

#include "media_frame.h"

class QPainter;

namespace dshow {

class FrameConverter;

enum class VideoFit {
  Letterbox,  // whole picture, aspect ratio kept, the rest of the rectangle in the border colour
  Stretch,    // the picture fills the rectangle
};

// Where a videoWidth x videoHeight picture goes inside target.
RECT FitVideo(const RECT& target, int videoWidth, int videoHeight, VideoFit fit);

// With no frame (or one that cannot be read) the rectangle is filled with the border colour.
void DrawVideo(QPainter& painter, FrameConverter& converter, const FramePtr& frame, const RECT& target, VideoFit fit,
               COLORREF border);

// Where DrawVideo puts the frame's picture; the whole target when there is no frame.
RECT PictureArea(const RECT& target, const FramePtr& frame, VideoFit fit);

// "The camera stopped sending pictures", on a dark band across the middle of the picture's area,
// over whatever the area shows.
void DrawStreamEndedNotice(QPainter& painter, const RECT& picture);

inline bool HasArea(const RECT& r) { return r.right > r.left && r.bottom > r.top; }

}  // namespace dshow
