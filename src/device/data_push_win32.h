// Copies the file at `localPath` to `devicePath` (UTF-16) over the RAPI
// connection that is up, reports the percentage done to `progress`, and ends
// the connection on every path. The copy goes to a new name beside the data
// file and is moved in whole (PushDataFileSafely). Returns a PushResult
// (device/data_push.h); the driver says the failure when the device does not
// hold the whole new copy (PushLeftNewCopy).
#pragma once

#include "common/progress.h"

int PushDataFileToDevice(const char* localPath, const char16_t* devicePath, const ProgressCallback& progress);
