// Where a dialog's items go: the template's dialog units in pixels, with room for a translated
// text that is longer than the English one.
#include "dialog_layout.h"

#include "controls.h"

#include <algorithm>
#include <climits>
#include <map>
#include <optional>
#include <span>

namespace win32::core {
namespace {

// The margin the platform's layout guidelines keep inside a frame (the dialog's edge, a group
// box's line), in dialog units.
constexpr int kFrameMargin = 7;

// A field gives a longer label before it at most this part of its width: a quarter.
constexpr int kPartAFieldGives = 4;

// The least space a longer text keeps before the control after it, in dialog units, so that it
// does not touch a slider's handle or an edit's frame.
constexpr int kGapBeforeNext = 2;

bool SharesRow(const res::DialogItem& a, const res::DialogItem& b) { return a.y < b.y + b.cy && b.y < a.y + a.cy; }

bool Holds(const res::DialogItem& outer, const res::DialogItem& inner) {
  return outer.x <= inner.x && outer.y <= inner.y && inner.x + inner.cx <= outer.x + outer.cx &&
         inner.y + inner.cy <= outer.y + outer.cy;
}

WindowKind KindOfItem(const res::DialogItem& item) { return KindOfClass(item.windowClass, item.style); }

bool IsField(const res::DialogItem& item) {
  const WindowKind kind = KindOfItem(item);
  return kind == WindowKind::Edit || kind == WindowKind::ComboBox || kind == WindowKind::Trackbar;
}

// Texts that start at their control's left edge, or are centred in a control that may grow.
bool CanRunOn(const res::DialogItem& item) {
  const WindowKind kind = KindOfItem(item);
  return kind == WindowKind::PushButton || IsLeftAlignedText(kind, item.style);
}

// The room to the right of an item: where it ends, in dialog units, and the control there if
// one is.
struct Room {
  int end = 0;
  std::optional<std::size_t> next;
};

Room RoomToTheRight(const res::DialogTemplate& dialogTemplate, std::size_t index) {
  const std::span<const res::DialogItem> items = dialogTemplate.items;
  const res::DialogItem& item = items[index];
  const int itemEnd = item.x + item.cx;
  int frameEnd = dialogTemplate.cx - kFrameMargin;
  Room room;
  int nextStart = INT_MAX;
  for (std::size_t i = 0; i < items.size(); ++i) {
    const res::DialogItem& other = items[i];
    if (i == index) continue;
    if (KindOfItem(other) == WindowKind::GroupBox) {
      if (Holds(other, item)) frameEnd = std::min(frameEnd, other.x + other.cx - kFrameMargin);
    } else if (SharesRow(item, other) && other.x >= itemEnd && other.x < nextStart) {
      room.next = i;
      nextStart = other.x;
    }
  }
  room.end = std::max(itemEnd, room.next ? std::min(frameEnd, nextStart - kGapBeforeNext) : frameEnd);
  return room;
}

// The narrowest width up to widest at which the item shows its text whole, if there is one.
std::optional<int> WidthShowingWhole(const res::DialogItem& item, const QString& text, const QFont& font,
                                     const QRect& place, int widest) {
  auto whole = [&](int width) {
    return ShowsWholeText(item.windowClass, item.style, text, font, QSize(width, place.height()));
  };
  if (widest < place.width() || !whole(widest)) return std::nullopt;
  int narrowest = place.width();
  while (narrowest < widest) {
    const int middle = narrowest + (widest - narrowest) / 2;
    if (whole(middle)) widest = middle;
    else narrowest = middle + 1;
  }
  return widest;
}

// How many pixels the fields that start at x (in dialog units) can give together.
int ColumnGives(const res::DialogTemplate& dialogTemplate, const std::vector<QRect>& places, int x) {
  int given = INT_MAX;
  for (std::size_t i = 0; i < places.size(); ++i)
    if (IsField(dialogTemplate.items[i]) && dialogTemplate.items[i].x == x)
      given = std::min(given, places[i].width() / kPartAFieldGives);
  return given == INT_MAX ? 0 : given;
}

}  // namespace

QPoint ToPixels(const DialogUnits& units, int x, int y) {
  return QPoint(MulDiv(x, units.baseX, 4), MulDiv(y, units.baseY, 8));
}

// The extent is scaled on its own, not from the far corner, as the platform does.
QRect ToPixels(const DialogUnits& units, int x, int y, int cx, int cy) {
  QPoint extent = ToPixels(units, cx, cy);
  return QRect(ToPixels(units, x, y), QSize(extent.x(), extent.y()));
}

std::vector<QRect> PlaceItems(const res::DialogTemplate& dialogTemplate, const std::vector<std::wstring>& texts,
                              const QFont& font, const DialogUnits& units) {
  const std::span<const res::DialogItem> items = dialogTemplate.items;
  std::vector<QRect> places;
  for (const res::DialogItem& item : items) places.push_back(ToPixels(units, item.x, item.y, item.cx, item.cy));
  std::map<int, int> columnMoves;  // a column of fields by its x in dialog units: how far it moves, in pixels
  for (std::size_t i = 0; i < items.size(); ++i) {
    const res::DialogItem& item = items[i];
    if (texts[i] == item.text || !CanRunOn(item)) continue;
    const QString text = ToQString(texts[i]);
    QRect& place = places[i];
    if (ShowsWholeText(item.windowClass, item.style, text, font, place.size())) continue;
    const Room room = RoomToTheRight(dialogTemplate, i);
    const int free = ToPixels(units, room.end, 0).x() - place.x();
    if (std::optional<int> width = WidthShowingWhole(item, text, font, place, free)) {
      place.setWidth(*width);
      continue;
    }
    if (!room.next || !IsField(items[*room.next])) continue;
    const int column = items[*room.next].x;
    const int given = ColumnGives(dialogTemplate, places, column);
    if (std::optional<int> width = WidthShowingWhole(item, text, font, place, free + given)) {
      place.setWidth(*width);
      int& move = columnMoves[column];
      move = std::max(move, *width - free);  // how far the text runs past the room
    }
  }
  for (const auto& [column, move] : columnMoves)
    for (std::size_t i = 0; i < items.size(); ++i)
      if (IsField(items[i]) && items[i].x == column) places[i].setLeft(places[i].left() + move);
  return places;
}

}  // namespace win32::core
