// For tests only: make the renderers' current image fail part way through a series of grabs,
// the way a renderer that loses its picture would answer.
#pragma once

namespace dshow::testing {

// GetCurrentImage of every renderer answers `successes` more times as usual, then fails with
// E_FAIL until this is called again. A negative count ends the failures.
void FailCurrentImageAfter(int successes);

}  // namespace dshow::testing
