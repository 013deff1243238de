// RAPI, loaded at run time from the system directory only, so that the
// setup starts on a PC without ActiveSync and never loads a RAPI.dll planted
// beside it.
#pragma once
#include <windows.h>

// Opens the device connection. False when the library, one of its exports or
// the device is missing, or the connection did not come up in time.
bool RapiConnect();
HANDLE RapiCreateFile(const WCHAR* path);  // INVALID_HANDLE_VALUE on failure
bool RapiWriteFile(HANDLE file, const void* data, DWORD length);
void RapiCloseHandle(HANDLE file);
// Ends the connection opened by RapiConnect.
void RapiDisconnect();
