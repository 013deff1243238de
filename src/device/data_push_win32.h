// Copies g_setup.localDataPath to g_setup.deviceDataPath over RAPI, with a
// progress window, and ends the RAPI connection on every path. Returns a
// PushResult (device/data_push.h): PushOpenFailed when either file cannot be
// opened, PushReadFailed or PushWriteFailed when the copy stopped part way,
// PushOk otherwise. The driver ignores it.
#pragma once

int PushDataFileToDevice();
