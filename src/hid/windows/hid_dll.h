#pragma once
// hid.dll's functions (HidD_*, HidP_*).  MinGW-w64's headers declare them without C linkage,
// so that C++ would look for mangled names: they are included as C here.

#include <windows.h>

extern "C" {
#include <hidsdi.h>
}
