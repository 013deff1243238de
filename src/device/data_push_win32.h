// Copies g_setup.localDataPath to g_setup.deviceDataPath over the RAPI
// connection that is up, reports the percentage done to `progress`, and ends
// the connection on every path. Returns a PushResult (device/data_push.h):
// PushOpenFailed when either file cannot be opened, PushReadFailed or
// PushWriteFailed when the copy stopped part way, PushOk otherwise. The
// driver ignores it.
#pragma once

#include "common/progress.h"

int PushDataFileToDevice(const ProgressCallback& progress);
