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
// False when the call failed; *written is what the device reports it took.
bool RapiWriteFile(HANDLE file, const void* data, DWORD length, DWORD* written);
bool RapiCloseHandle(HANDLE file);
bool RapiMoveFile(const WCHAR* from, const WCHAR* to);
bool RapiDeleteFile(const WCHAR* path);
// 1 the file is there, 0 the device says it is not (no such file or
// folder), -1 the device could not tell.
int RapiFileExists(const WCHAR* path);
// Ends the connection opened by RapiConnect and releases the library. Does
// nothing when no connection is open.
void RapiDisconnect();
