// LENTORA_TEST_CAMERAS from any text: each camera listed is named by a piece of the text between
// ';', never more cameras than pieces, and the same text always lists the same cameras.
#include "devenum/camera_list.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const auto cameras = dshow::ParseTestCameras(text);
  const auto again = dshow::ParseTestCameras(text);
  const std::size_t pieces = static_cast<std::size_t>(std::count(text.begin(), text.end(), ';')) + 1;
  if (cameras.size() > pieces || again.size() != cameras.size()) std::abort();
  for (std::size_t i = 0; i < cameras.size(); ++i) {
    if (cameras[i].friendlyName.empty() || cameras[i].friendlyName.find(L';') != std::wstring::npos) std::abort();
    if (cameras[i].friendlyName != again[i].friendlyName || !cameras[i].testCamera) std::abort();
  }
  return 0;
}
