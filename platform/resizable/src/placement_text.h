// Inside the resizing kit: the stored text of a window placement, "%d,%d,%d,%d,%d,%d": the normal
// rectangle (left, top, right, bottom), the show state and the placement flags.
#pragma once

#include <afxwin.h>

#include <array>
#include <optional>

namespace resizable {

using PlacementValues = std::array<int, 6>;

CString PlacementText(const WINDOWPLACEMENT& placement);

// The six integers as the format reads them (each may have leading white space and a sign, the
// commas must follow directly); none unless all six were read.
std::optional<PlacementValues> ReadPlacementText(const CString& text);

}  // namespace resizable
