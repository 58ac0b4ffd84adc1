// The start-up trace of the platform layers: with LENTORA_TRACE_START set (and not to 0), each
// layer marks the moments of the start it owns, and each first mark of a phase prints one line
// to standard error:
//   lentora start<TAB><phase><TAB><seconds since the process started><TAB><CLOCK_MONOTONIC seconds>
// The monotonic stamp lets a benchmark that started the process measure each phase from its own
// spawn time; the time since the process started is the kernel's start time, to a clock tick.
// Off by default, since the program keeps no log.
#pragma once

namespace win32::trace {

// In the order a start normally passes them.
enum class StartPhase {
  ProcessEntry,         // main() reached: the libraries are loaded and the static objects built
  ApplicationReady,     // the Qt application constructed (platform plugin connected)
  DeviceListDone,       // the device enumerator has listed the cameras
  GraphRunning,         // a filter graph has been told to run
  WindowShown,          // a top-level window was shown
  FirstFrameDelivered,  // a renderer received its first camera frame
  FirstFramePainted,    // a renderer drew a camera frame in a window
  Count
};

// The phase's name as printed ("first frame painted", ...).
const char* StartPhaseName(StartPhase phase);

// Prints the phase's line the first time it is marked, when the trace is on; safe from any thread.
void MarkStart(StartPhase phase);

}  // namespace win32::trace
