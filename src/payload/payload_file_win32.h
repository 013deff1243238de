// The Win32 file layer's one addition to payload_file.h: opening a file by
// its UTF-16 path, which holds any name the file system does, where an 8-bit
// path holds only what the ANSI code page can spell.
#pragma once
#include <windows.h>

#include "payload/payload_file.h"

// Opens an existing file for reading, sharing read access. Null on failure.
PayloadFile* PayloadFileOpenReadWide(const WCHAR* path);
