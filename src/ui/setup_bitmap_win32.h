// The logo: Setup.bmp from the temporary directory as a device-dependent
// bitmap. The file is deleted whether or not it loaded.
#pragma once
#include <windows.h>

HBITMAP LoadSetupBitmap();
void DrawBitmapAt(HDC dc, int x, int y, HBITMAP bitmap);
