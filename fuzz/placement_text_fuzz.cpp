// The stored window placement, read from any text: what is read is six integers that, written
// again, read back as the same six.
#include "placement_text.h"

#include <system_text.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const CString text(win32::WideFromUtf8(std::string(reinterpret_cast<const char*>(data), size)));
  const std::optional<resizable::PlacementValues> values = resizable::ReadPlacementText(text);
  if (!values) return 0;
  WINDOWPLACEMENT placement{};
  placement.length = sizeof(placement);
  placement.rcNormalPosition = {(*values)[0], (*values)[1], (*values)[2], (*values)[3]};
  placement.showCmd = static_cast<UINT>((*values)[4]);
  placement.flags = static_cast<UINT>((*values)[5]);
  const auto again = resizable::ReadPlacementText(resizable::PlacementText(placement));
  if (!again || *again != *values) std::abort();
  return 0;
}
