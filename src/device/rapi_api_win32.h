// The Windows CE Remote API as RAPI.dll exports it: the record of the
// non-blocking connection call and the signatures of the calls this program
// makes. All are stdcall and exported under their undecorated names.
#pragma once
#include <windows.h>

// CeRapiInitEx fills heRapiInit with an event that is signalled once the
// connection attempt is over; hrRapiInit then tells whether it succeeded.
struct RAPIINIT {
    DWORD cbSize;  // sizeof(RAPIINIT), set by the caller
    HANDLE heRapiInit;
    HRESULT hrRapiInit;
};

typedef HRESULT(WINAPI* CeRapiInitExFn)(RAPIINIT* init);
typedef HRESULT(WINAPI* CeRapiInitFn)(void);
typedef HRESULT(WINAPI* CeRapiUninitFn)(void);
typedef HANDLE(WINAPI* CeCreateFileFn)(LPCWSTR fileName, DWORD desiredAccess, DWORD shareMode,
                                       LPSECURITY_ATTRIBUTES security, DWORD creationDisposition,
                                       DWORD flagsAndAttributes, HANDLE templateFile);
typedef BOOL(WINAPI* CeWriteFileFn)(HANDLE file, LPCVOID buffer, DWORD bytesToWrite, LPDWORD bytesWritten,
                                    LPOVERLAPPED overlapped);
typedef BOOL(WINAPI* CeCloseHandleFn)(HANDLE object);
typedef BOOL(WINAPI* CeMoveFileFn)(LPCWSTR existingName, LPCWSTR newName);
typedef BOOL(WINAPI* CeDeleteFileFn)(LPCWSTR fileName);
typedef DWORD(WINAPI* CeGetFileAttributesFn)(LPCWSTR fileName);  // 0xFFFFFFFF on failure
typedef DWORD(WINAPI* CeGetLastErrorFn)(void);                   // the device's error of the last failed call
