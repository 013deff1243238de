// The logo: Setup.bmp from `folder` (ending in a backslash) as a
// device-dependent bitmap. The file is deleted whether or not it loaded.
// The path is built in `scratch` (`capacity` bytes; may be null).
#pragma once
#include <windows.h>

HBITMAP LoadSetupBitmap(const char* folder, char* scratch, int capacity);
// The same file deleted unread, for a run that shows no logo.
void DiscardSetupBitmap(const char* folder, char* scratch, int capacity);
void DrawBitmapAt(HDC dc, int x, int y, HBITMAP bitmap);
