// floor_trivial: a Win32 GUI program that does nothing and exits 0. Timed
// beside the installers, it is what Wine itself costs to start and end a
// process under the same driver.
#include <windows.h>

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) { return 0; }
