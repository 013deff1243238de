// The hand-off on "I agree": stage Setup.ini and the device kind's CABs and
// start the Windows CE application manager. Reports its own failures.
#pragma once

void LaunchAppManager();
