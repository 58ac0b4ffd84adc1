// The test cameras of LENTORA_TEST_CAMERAS: "name[:key=value,...][;...]". One table of options
// drives the parser and says what each option means; the README's and the manual page's tables
// are checked against it.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "source/test_camera_config.h"

namespace dshow {

struct TestCameraOption {
  std::string_view key;
  std::string_view meaning;  // one line
  // Sets the option from its value; false, leaving the camera as it was, for a value that does
  // not parse.
  bool (*apply)(std::string_view value, TestCameraConfig& config);
};

std::span<const TestCameraOption> TestCameraOptions();

struct NamedTestCamera {
  std::string name;  // UTF-8, as given
  TestCameraConfig config;
};

// Each entry with a name, its options applied: the profile first wherever it stands, so that the
// others change what it set; a value that does not parse, or an unknown key, is ignored.
std::vector<NamedTestCamera> ReadTestCameras(std::string_view text);

}  // namespace dshow
