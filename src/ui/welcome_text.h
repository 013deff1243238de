// The three texts of the welcome dialog, assembled from the package settings,
// the device kind's display name and the publisher's build-time texts.
//
// Each function writes a NUL-terminated text into `out` (capacity bytes,
// NUL included) and returns kTextOk, or kTextTooLong when the whole text does
// not fit: `out` then holds the empty string. Nothing is written at or past
// out[capacity]. Null arguments are read as empty texts.
#pragma once
#include <cstddef>

enum WelcomeTextResult {
    kTextOk = 0,
    kTextTooLong,
};

// "%s for Windows CE Setup" with appName.
WelcomeTextResult BuildCaptionText(char* out, size_t capacity, const char* appName);

// The five-line greeting: name and version, an empty line, the install and
// connect sentences naming the device twice, and PublisherNotice.
WelcomeTextResult BuildWelcomeText(char* out, size_t capacity, const char* appName,
                                   const char* appVersion, const char* displayName);

// LicenceLeadIn, appName and LicenceBody joined with nothing between them.
WelcomeTextResult BuildLicenceText(char* out, size_t capacity, const char* appName);
