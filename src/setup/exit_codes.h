// The setup's exit codes: what a script that runs it learns of the run.
//
// A run without switches keeps the two codes it always had (0 once the
// welcome dialog has closed, whatever the hand-off did; -1 without a device),
// since callers may rely on them. A run with any switch (an unattended run, a
// run with a log) ends with the code of the first failure it met, or 0 when
// the application manager was started.
//
// The numbers are small and positive, clear of the values Windows itself
// gives a process that could not be started or was ended by the loader
// (NTSTATUS codes such as 0xC0000135, negative as a signed 32-bit value) and
// of the generic 1 that many tools return for any error.
#pragma once
#include <cstddef>

enum SetupExit {
    SetupExitSuccess = 0,          // the application manager was started
    SetupExitLegacyNoDevice = -1,  // no device, in a run without switches

    SetupExitNoDevice = 10,             // no connection to a device could be opened
    SetupExitDamagedSetup = 11,         // the setup file is damaged or cannot be read
    SetupExitTempFolder = 12,           // the temporary folder cannot be used
    SetupExitPushFailed = 13,           // the data file could not be copied to the device
    SetupExitManagerNotInstalled = 14,  // no App Paths entry for the application manager
    SetupExitManagerNotFound = 15,      // the entry names no application manager
    SetupExitStagingFailed = 16,        // Setup.ini or a CAB file could not be staged
    SetupExitManagerStartFailed = 17,   // the application manager could not be started
    SetupExitDeclined = 18,             // the user chose "I do not agree" or closed the dialog
    SetupExitBadCommandLine = 19,       // an unknown switch or a switch without its value
    SetupExitNoMemory = 20,             // the setup's working memory could not be allocated
};

// What each code of a run with switches means, in the words of the usage
// text and the documentation (which quotes these rows).
struct SetupExitMeaning {
    SetupExit code;
    const char* meaning;
};

constexpr SetupExitMeaning kSetupExitMeanings[] = {
    {SetupExitSuccess, "the application manager was started"},
    {SetupExitNoDevice, "no device is connected"},
    {SetupExitDamagedSetup, "the setup file is damaged or cannot be read"},
    {SetupExitTempFolder, "the temporary folder cannot be used"},
    {SetupExitPushFailed, "the data file could not be copied to the device"},
    {SetupExitManagerNotInstalled, "the application manager is not installed"},
    {SetupExitManagerNotFound, "the application manager cannot be found"},
    {SetupExitStagingFailed, "the files for the application manager could not be staged"},
    {SetupExitManagerStartFailed, "the application manager could not be started"},
    {SetupExitDeclined, "the user did not agree to the licence"},
    {SetupExitBadCommandLine, "the command line is not understood"},
    {SetupExitNoMemory, "the setup ran out of memory"},
};
constexpr size_t kSetupExitMeaningCount = sizeof(kSetupExitMeanings) / sizeof(kSetupExitMeanings[0]);

// The usage text prints each code as one or two digits.
constexpr bool SetupExitMeaningsFitTwoDigits() {
    for (const SetupExitMeaning& row : kSetupExitMeanings)
        if (row.code < 0 || row.code > 99) return false;
    return true;
}
static_assert(SetupExitMeaningsFitTwoDigits(), "a code of the table is not 0 to 99");
