// For tests only: make the renderers' current image fail part way through a series of grabs,
// the way a renderer that loses its picture would answer, and see when a grab asks for a picture
// and when it waits for the camera's next frame.
#pragma once

#include <functional>

namespace dshow::testing {

// GetCurrentImage of every renderer answers `successes` more times as usual, then fails with
// E_FAIL until this is called again. A negative count ends the failures.
void FailCurrentImageAfter(int successes);

// Runs `asked` on the grabbing thread each time GetCurrentImage of a windowless renderer is called,
// before it looks for a picture (no lock held). An empty function ends this.
void OnCurrentImage(std::function<void()> asked);

// Runs `waiting` on the grabbing thread whenever GetCurrentImage of a windowless renderer starts
// to wait for the camera's next frame (with the renderer's lock held: a frame handed to the
// renderer from there must come from another thread). An empty function ends this.
void OnWaitForNextFrame(std::function<void()> waiting);

}  // namespace dshow::testing
