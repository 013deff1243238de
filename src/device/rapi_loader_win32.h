// RAPI, loaded at run time from the system directory only, so that the
// setup starts on a PC without ActiveSync and never loads a RAPI.dll planted
// beside it or in the current directory.
#pragma once
#include <windows.h>

// Opens the device connection with CeRapiInitEx and waits for its event at
// most `timeoutMs`: how long ActiveSync gets to finish connecting a device
// that was just plugged in. With no device the connection event is never
// signalled, so a run without a device waits this long before it says so.
// False when the library, one of its exports or
// the device is missing, the attempt failed or did not finish in time; the
// library is then released again and nothing is left to end.
bool RapiConnect(DWORD timeoutMs);
HANDLE RapiCreateFile(const WCHAR* path);  // for writing; INVALID_HANDLE_VALUE on failure
bool RapiWriteFile(HANDLE file, const void* data, DWORD length);
void RapiCloseHandle(HANDLE file);
// Ends the connection opened by RapiConnect and releases the library. Does
// nothing when no connection is open.
void RapiDisconnect();
