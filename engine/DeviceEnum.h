// The devices of a DirectShow category, named and bound by their position in the system's
// enumeration.
#pragma once

#include <dshow.h>

#include <string>
#include <vector>

// Appends the friendly name of every device of the category, in enumeration order. An empty or
// unknown category appends nothing.
void GetDeviceNames(REFCLSID category, std::vector<std::wstring>& names);

// The filter of the device at position nDevice (0-based), with one reference for the caller, or
// null when that device cannot be bound or there is no device at that position.
IBaseFilter* GetDeviceFilter(int nDevice, REFCLSID category);
