/*
 * Moves pictures between the layer's pixel rows and Qt: ViewForQt wraps the rows without copying,
 * CopyToQImage builds an independent upright image from that view, and AdoptQImage makes a QImage
 * the storage behind an image's rows. One table gives the pixel size and Qt format of a layout.
 */
#include "native_image.h"

#include "layer_state.h"

namespace gdiplus {
namespace {

struct LayoutTraits {
  int bytesPerPixel;
  QImage::Format qtFormat;  // the QImage format with the same bytes in memory
};

// Indexed by the enum's numeric value, so the entries must stay in the order of PixelLayout.
constexpr LayoutTraits kLayouts[] = {
    {3, QImage::Format_BGR888},    // Bgr24
    {4, QImage::Format_RGB32},     // Bgrx32: 0xffRRGGBB read little-endian is B, G, R, x
    {4, QImage::Format_ARGB32},    // Bgra32
    {1, QImage::Format_Indexed8},  // Indexed8
};

const LayoutTraits& TraitsOf(PixelLayout layout) { return kLayouts[static_cast<int>(layout)]; }

}  // namespace

int BytesPerPixel(PixelLayout layout) { return TraitsOf(layout).bytesPerPixel; }

// The view borrows the pixels and is valid only as long as the image keeps them. It starts at the
// lowest address, so bottom-up rows appear upside down and the flag tells the caller to flip.
QtView ViewForQt(const Gdiplus::GpImage& image) {
  const PixelRows& rows = image.rows;
  QImage view(rows.LowestAddress(), rows.width, rows.height, static_cast<qsizetype>(rows.RowBytes()),
              TraitsOf(rows.layout).qtFormat);
  if (rows.layout == PixelLayout::Indexed8) {
    QList<QRgb> colours;
    colours.reserve(static_cast<qsizetype>(image.palette.size()));
    // The top byte is forced to opaque: an entry 0x00102030 becomes 0xff102030.
    for (std::uint32_t entry : image.palette) colours.push_back(0xff000000u | (entry & 0x00ffffffu));
    view.setColorTable(colours);
  }
  return {view, rows.BottomUp()};
}

QImage CopyToQImage(const Gdiplus::GpImage& image) {
  const QtView view = ViewForQt(image);
  const QImage::Format target = image.rows.layout == PixelLayout::Bgra32 ? QImage::Format_ARGB32 : QImage::Format_RGB32;
  // convertToFormat hands back the same shared view when nothing needs converting.
  QImage pixels = view.image.format() == target ? view.image.copy() : view.image.convertToFormat(target);
  // Flipped only now, when the pixels are a copy of their own.
  if (view.upsideDown) pixels.mirror(false, true);
  CountFullFrameCopy();
  return pixels;
}

void AdoptQImage(Gdiplus::GpImage& image, QImage pixels) {
  const bool hasAlpha = pixels.hasAlphaChannel();
  const QImage::Format wanted = hasAlpha ? QImage::Format_ARGB32 : QImage::Format_RGB32;
  if (pixels.format() != wanted) pixels = pixels.convertToFormat(wanted);
  // The QImage moves into the keeper first and the rows are then taken from the kept one, so they
  // point at memory the image owns. constBits does not detach, which could otherwise move the
  // pixels.
  image.keeper = std::move(pixels);
  const QImage& kept = std::get<QImage>(image.keeper);
  image.rows = PixelRows{kept.constBits(), static_cast<std::ptrdiff_t>(kept.bytesPerLine()), kept.width(),
                         kept.height(), hasAlpha ? PixelLayout::Bgra32 : PixelLayout::Bgrx32};
  image.palette.clear();
}

}  // namespace gdiplus

Gdiplus::GpImage::GpImage() { gdiplus::AdjustLiveImages(+1); }
Gdiplus::GpImage::~GpImage() { gdiplus::AdjustLiveImages(-1); }
