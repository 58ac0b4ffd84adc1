// For tests only: message boxes are answered with OK and kept for the test to look at, so that a
// test neither blocks on a box nor misses one.
#pragma once

#include <test_hooks.h>

#include <vector>

namespace win32::testing {

// Catches the boxes shown while it lives; real boxes come back when it goes.
class CaughtBoxes {
 public:
  CaughtBoxes() {
    SetMessageBoxHandler([this](const ShownMessageBox& box) {
      boxes.push_back(box);
      return IDOK;
    });
  }
  ~CaughtBoxes() { SetMessageBoxHandler(nullptr); }
  CaughtBoxes(const CaughtBoxes&) = delete;
  CaughtBoxes& operator=(const CaughtBoxes&) = delete;

  std::vector<ShownMessageBox> boxes;
};

}  // namespace win32::testing
