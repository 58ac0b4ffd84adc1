// Stand-in DirectShow classes for the engine's unit tests, registered under the real class ids.
// They log every call the engine makes, answer with scripted results, and keep the objects
// they hand out countable, so a test sees the order of calls, the failure paths and what was
// left unreleased.
#pragma once

#include <com_object.h>
#include <dshow.h>

#include <deque>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace fake {

// One camera of the fake device enumerator.
struct Camera {
  std::wstring name;
  bool bindsAsFilter = true;                         // BindToObject gives a filter
  HRESULT storageResult = S_OK;                      // BindToStorage
  HRESULT nameResult = S_OK;                         // IPropertyBag::Read of "FriendlyName"
  bool hasProcAmp = true;                            // answers IAMVideoProcAmp
  std::map<LONG, std::vector<LONG>> ranges;          // property -> min, max, step, default, caps
  const GUID* streamConfigMedia = &MEDIATYPE_Video;  // where FindInterface finds IAMStreamConfig; null: nowhere
  GUID formatType = FORMAT_VideoInfo;
  REFERENCE_TIME interval = 333333;  // the camera's own frame interval
};

// A moniker the fake enumerator hands out. It is owned by the world and counts the references
// the engine holds, so a call on one the engine has already let go of is seen, not undefined.
class Moniker;

struct World {
  std::vector<std::string> calls;
  std::map<std::string, HRESULT> results;                      // call (with or without its detail) -> answer
  std::deque<std::pair<HRESULT, OAFilterState>> stateAnswers;  // GetState answers before the real state
  OAFilterState graphState = State_Stopped;
  int getStateCalls = 0;

  std::vector<Camera> cameras;
  std::vector<std::unique_ptr<Moniker>> monikers;
  std::vector<std::string> misuse;  // calls on objects the engine no longer held

  std::vector<BYTE> currentImage;        // the renderer's packed bitmap; empty: no picture
  std::map<LONG, LONG> procAmpValues;    // what Set stored
  REFERENCE_TIME requestedInterval = 0;  // what SetFormat was given

  // The answer for a call: the scripted one for the call with its detail, else for the call's
  // name, else S_OK. The call is logged as name or name(detail).
  HRESULT Answer(const std::string& name, const std::string& detail = "");
  int Count(const std::string& call) const;
  bool Called(const std::string& call) const { return Count(call) > 0; }
  // The logged calls that begin with prefix, in order.
  std::vector<std::string> CallsOf(const std::string& prefix) const;
  long MonikersHeld() const;
};

World& TheWorld();
void ResetWorld();
// (Re)registers every stand-in class under its real class id.
void RegisterFakes();

// A packed bitmap as a renderer hands it out: header, colour table, masks, pixel rows. The first
// pixel byte is 0xC5 and the last 0x5C, so a test can find the rows in the file image.
std::vector<BYTE> MakeBitmap(LONG width, LONG height, WORD bitCount, DWORD sizeImage, DWORD colours = 0,
                             DWORD compression = BI_RGB);

}  // namespace fake
