// Inside the window core: where the items of a dialog template go, in pixels.
#pragma once

#include "window_record.h"

#include <resource_table.h>

#include <QFont>
#include <QRect>

#include <string>
#include <vector>

namespace win32::core {

// Dialog units in pixels at a dialog's base units.
QPoint ToPixels(const DialogUnits& units, int x, int y);
QRect ToPixels(const DialogUnits& units, int x, int y, int cx, int cy);

// Each item's rectangle in the dialog's client area, for the texts the items show (one per item,
// in the template's order). An item that shows its template's text sits where the template puts
// it. A translation can run longer than the English text the template was laid out for: a
// left-aligned static or a push button whose text would not show whole then takes the room it
// needs to its right, up to a small gap before the next control on its line, else up to the
// margin of the group box or dialog around it. Where that is not enough and the next control is a field (an edit, combo
// box or trackbar), the field starts later, and with it every field that starts where it starts,
// so that a column stays aligned; each keeps its right edge and gives up at most a quarter of its
// width. A text that still does not show whole keeps its template's rectangle.
std::vector<QRect> PlaceItems(const res::DialogTemplate& dialogTemplate, const std::vector<std::wstring>& texts,
                              const QFont& font, const DialogUnits& units);

}  // namespace win32::core
