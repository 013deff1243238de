// The setup's exit codes: what a script that runs it learns of the run.
//
// A run without switches keeps the two codes it always had (0 once the
// welcome dialog has closed, whatever the hand-off did; -1 without a device),
// since callers may rely on them. In an unattended run, and in any run with a
// log, every failure ends with a code of its own from this table.
//
// The numbers are small and positive, clear of the values Windows itself
// gives a process that could not be started or was ended by the loader
// (NTSTATUS codes such as 0xC0000135, negative as a signed 32-bit value) and
// of the generic 1 that many tools return for any error.
#pragma once

enum SetupExit {
    SetupExitSuccess = 0,            // the application manager was started
    SetupExitLegacyNoDevice = -1,    // no device, in a run without switches

    SetupExitNoDevice = 10,          // no connection to a device could be opened
    SetupExitDamagedSetup = 11,      // the setup file is damaged or cannot be read
    SetupExitTempFolder = 12,        // the temporary folder cannot be used
    SetupExitPushFailed = 13,        // the data file could not be copied to the device
    SetupExitManagerNotInstalled = 14,  // no App Paths entry for the application manager
    SetupExitManagerNotFound = 15,   // the entry names no application manager
    SetupExitStagingFailed = 16,     // Setup.ini or a CAB file could not be staged
    SetupExitManagerStartFailed = 17,  // the application manager could not be started
    SetupExitDeclined = 18,          // the user chose "I do not agree" or closed the dialog
    SetupExitBadCommandLine = 19,    // an unknown switch or a switch without its value
};
