/*
 * Works out where a picture goes inside a target rectangle, then paints it, the border around it
 * and an optional notice through a QPainter. Drawing and placement share one calculation, so a
 * caller can ask for the picture's rectangle and put the notice exactly over what was drawn.
 * Nothing is kept between calls; the scaled pixels come from the caller's converter.
 */
#include "render/video_drawing.h"

#include <QColor>
#include <QFont>
#include <QFontMetrics>
#include <QImage>
#include <QPainter>
#include <QRect>
#include <QRegion>

#include <algorithm>

#include <program_text.h>

#include "render/frame_converter.h"

namespace dshow {
namespace {

QRect ToQRect(const RECT& r) { return QRect(r.left, r.top, r.right - r.left, r.bottom - r.top); }

// A COLORREF holds red in its lowest byte, so 0x000000FF becomes pure red.
QColor ToQColor(COLORREF c) { return QColor(c & 0xff, (c >> 8) & 0xff, (c >> 16) & 0xff); }

constexpr wchar_t kStreamEndedNotice[] = N_(L"The camera stopped sending pictures");

}  // namespace

RECT FitVideo(const RECT& target, int videoWidth, int videoHeight, VideoFit fit) {
  if (fit == VideoFit::Stretch || videoWidth <= 0 || videoHeight <= 0 || !HasArea(target)) return target;
  const std::int64_t w = target.right - target.left;
  const std::int64_t h = target.bottom - target.top;
  std::int64_t fittedW = w;
  std::int64_t fittedH = h;
  // Cross-multiplying in 64 bits compares the shapes without rounding or overflow. For 1920x1080
  // in 800x800, 864000 <= 1536000, so the width is kept and the height becomes (864000 + 960) /
  // 1920 = 450, with top 175 below the target's.
  if (w * videoHeight <= h * videoWidth) {
    fittedH = std::max<std::int64_t>(1, (w * videoHeight + videoWidth / 2) / videoWidth);
  } else {
    fittedW = std::max<std::int64_t>(1, (h * videoWidth + videoHeight / 2) / videoHeight);
  }
  const LONG left = target.left + static_cast<LONG>((w - fittedW) / 2);
  const LONG top = target.top + static_cast<LONG>((h - fittedH) / 2);
  return {left, top, left + static_cast<LONG>(fittedW), top + static_cast<LONG>(fittedH)};
}

RECT PictureArea(const RECT& target, const FramePtr& frame, VideoFit fit) {
  return frame ? FitVideo(target, frame->layout.width, frame->layout.height, fit) : target;
}

void DrawVideo(QPainter& painter, FrameConverter& converter, const FramePtr& frame, const RECT& target, VideoFit fit,
               COLORREF border) {
  if (!HasArea(target)) return;
  const RECT video = frame ? PictureArea(target, frame, fit) : RECT{};
  const auto picture =
      frame ? converter.Scale(frame, video.right - video.left, video.bottom - video.top) : std::nullopt;
  if (!picture) {
    painter.fillRect(ToQRect(target), ToQColor(border));
    return;
  }
  // The bars on either side of a letterboxed picture.
  const QRegion bars = QRegion(ToQRect(target)).subtracted(QRegion(ToQRect(video)));
  for (const QRect& bar : bars) painter.fillRect(bar, ToQColor(border));
  // QImage wraps these pixels without copying them, so picture must outlive the drawing.
  const QImage image(picture->pixels, picture->width, picture->height, picture->stride, QImage::Format_RGB32);
  painter.drawImage(ToQRect(video).topLeft(), image);
}

void DrawStreamEndedNotice(QPainter& painter, const RECT& picture) {
  if (!HasArea(picture)) return;
  const QRect area = ToQRect(picture);
  painter.save();
  painter.setClipRect(area);
  QFont font = painter.font();
  // A 240 pixel high area gives 20 pixel text; 480 would give 40 and is held to 24.
  font.setPixelSize(std::clamp(area.height() / 12, 9, 24));
  painter.setFont(font);
  const int bandHeight = std::min(area.height(), QFontMetrics(font).height() * 2);
  const QRect band(area.left(), area.center().y() - bandHeight / 2, area.width(), bandHeight);
  painter.fillRect(band, QColor(0, 0, 0, 170));  // the frozen picture still shows through
  painter.setPen(Qt::white);
  painter.drawText(band, Qt::AlignCenter | Qt::TextWordWrap,
                   QString::fromStdWString(win32::ProgramText(kStreamEndedNotice)));
  painter.restore();
}

}  // namespace dshow
