// For the command line: `lentora --list-cameras` prints what the media layer sees of every camera
// the device enumerator lists, for a user to send when a camera does not work. Needs no window.
#pragma once

namespace dshow {

// Writes one block per camera to standard output: its node, name, formats with their sizes and
// rates, its brightness and contrast ranges, and whether the window can show it. Gives the
// process's exit status: 0 once the list is written.
int PrintCameraList();

}  // namespace dshow
