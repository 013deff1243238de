// Copies g_setup.localDataPath to g_setup.deviceDataPath over RAPI and ends
// the RAPI connection on every path. 1 when either file cannot be opened, 0
// otherwise.
#pragma once

int PushDataFileToDevice();
