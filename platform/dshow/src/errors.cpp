// The texts behind AMGetErrorTextW: one line for every code this program's layers hand back,
// in our own words. A code that is not listed gets no text, so the caller can show the number.
#include <dshow.h>
#include <program_text.h>

#include <algorithm>
#include <cwchar>
#include <iterator>

#include "errors.h"
#include "internal_interfaces.h"

namespace dshow {
namespace {

// Lookup takes the first entry whose code is equal, so a code listed twice would never reach its
// second text. S_OK has no entry and is treated like an unknown code. The texts here are the keys
// passed to ProgramText at lookup, not necessarily the words the caller receives.
constexpr ErrorText kErrorTexts[] = {
    // Success codes that still reach a caller as results.
    {S_FALSE, N_(L"No device of this kind is attached")},
    {VFW_S_STATE_INTERMEDIATE, N_(L"The change of state has not finished yet")},
    {VFW_S_CANT_CUE, N_(L"The graph is paused, but its live source cannot deliver pictures while paused")},
    {VFW_S_NOPREVIEWPIN, N_(L"The preview is shown through a tee because the source has no preview output")},

    // The media layer.
    {VFW_E_INVALID_MEDIA_TYPE, N_(L"The media type is not valid")},
    {VFW_E_ALREADY_CONNECTED, N_(L"The pin is already connected")},
    {VFW_E_NOT_CONNECTED, N_(L"The pin is not connected")},
    {VFW_E_NOT_FOUND, N_(L"The object was not found")},
    {VFW_E_CANNOT_CONNECT, N_(L"The two pins cannot be connected")},
    {VFW_E_CANNOT_RENDER, N_(L"No way was found to show this stream")},
    {VFW_E_NOT_STOPPED, N_(L"The graph must be stopped for this operation")},
    {VFW_E_WRONG_STATE, N_(L"The operation is not possible in the current state")},
    {VFW_E_TYPE_NOT_ACCEPTED, N_(L"The camera offers no picture format that this program can show")},
    {VFW_E_NO_CAPTURE_HARDWARE, N_(L"No capture hardware is available")},
    {VFW_E_NOT_IN_GRAPH, N_(L"The filter is not in the graph")},
    {VFW_E_DUPLICATE_NAME, N_(L"A filter with this name is already in the graph")},

    // The camera source.
    {E_CAMERA_IN_USE, N_(L"The camera is in use by another program")},
    {E_CAMERA_BANDWIDTH,
     N_(L"There is not enough USB bandwidth for the camera; plug it into another port or close other "
        L"cameras")},
    {E_CAMERA_UNPLUGGED, N_(L"The camera has been unplugged")},
    {E_CAMERA_IO, N_(L"The camera reported an input/output error")},
    {E_CAMERA_STALLED, N_(L"The camera stopped sending pictures")},
    {E_CAMERA_UNEXPECTED, N_(L"The camera failed with an unexpected error")},
    {E_PROP_ID_UNSUPPORTED, N_(L"The camera does not have this picture control")},

    // COM and the general codes.
    {E_FAIL, N_(L"The operation failed")},
    {E_OUTOFMEMORY, N_(L"There is not enough memory")},
    {E_INVALIDARG, N_(L"An argument is not valid")},
    {E_POINTER, N_(L"A required pointer is missing")},
    {E_NOINTERFACE, N_(L"The device does not offer the requested feature")},
    {E_NOTIMPL, N_(L"The operation is not supported")},
    {E_UNEXPECTED, N_(L"The operation was not expected at this point")},
    {E_ABORT, N_(L"The operation was cancelled")},
    {E_ACCESSDENIED, N_(L"Access is denied")},
    {E_HANDLE, N_(L"The handle is not valid")},
    {REGDB_E_CLASSNOTREG, N_(L"The requested component is not available")},
    {CLASS_E_NOAGGREGATION, N_(L"The component cannot be combined with another object")},
    {CO_E_NOTINITIALIZED, N_(L"COM has not been started on this thread")},
    {MK_E_UNAVAILABLE, N_(L"The object is not available")},
    {RPC_E_CHANGED_MODE, N_(L"COM was already started on this thread in another mode")},
    {STG_E_INVALIDFUNCTION, N_(L"The stream does not support this operation")},
};

}  // namespace

// The span views a constant array with static lifetime, so callers may keep it and have nothing to
// free.
std::span<const ErrorText> ErrorTexts() { return kErrorTexts; }

}  // namespace dshow

// Returns the number of characters written, without the terminator. MaxLen counts wide characters
// and includes the terminator. If "Access is denied" (16 characters) is the final text and MaxLen
// is 10, the buffer gets "Access is" and the result is 9.
DWORD AMGetErrorTextW(HRESULT hr, WCHAR* pBuffer, DWORD MaxLen) {
  const auto texts = dshow::ErrorTexts();
  const auto entry = std::find_if(texts.begin(), texts.end(), [hr](const auto& e) { return e.code == hr; });
  // These tests guard the lines below: the end iterator must not be dereferenced, and with MaxLen
  // 0 the unsigned MaxLen - 1 would wrap to a huge limit. The buffer is left untouched in all
  // three cases.
  if (entry == texts.end() || !pBuffer || MaxLen == 0) return 0;
  // Held in a local so that the characters outlive the copy. Its length is measured from this
  // string, since it can differ from that of the table's text.
  const std::wstring text = win32::ProgramText(entry->text);
  // One place is kept back for the terminator. The cast loses nothing, as the smaller value is at
  // most MaxLen - 1.
  const DWORD length = static_cast<DWORD>(std::min<std::size_t>(text.size(), MaxLen - 1));
  std::wmemcpy(pBuffer, text.c_str(), length);
  // wmemcpy adds no terminator, so it is set here, at an index no higher than MaxLen - 1. With
  // MaxLen 1 this is all that is written, and the result is 0.
  pBuffer[length] = L'\0';
  return length;
}
