// The three texts of the welcome dialog, assembled from the package settings,
// the device kind's display name and the publisher's build-time texts.
//
// Each function writes a NUL-terminated text into `out` (capacity bytes,
// NUL included) and returns TextOk, or TextTooLong when the whole text does
// not fit: `out` then holds the empty string. Nothing is written at or past
// out[capacity]. Null arguments are read as empty texts.
#pragma once
#include <cstddef>

// A text of known length, not NUL-terminated: the setup reads the publisher's
// texts straight out of its own resources, where cepack puts them.
struct TextSpan {
    const char* text;
    size_t length;
};

// The publisher's four build-time texts of the dialog (see licence_texts.h for
// their shape). A null text reads as an empty one.
struct PublisherTexts {
    TextSpan publisherNotice;
    TextSpan licenceLeadIn;
    TextSpan licenceBody;
    TextSpan supportText;
};

// The placeholder publisher's texts that a setup carries until cepack brands
// it (licence_texts.cpp).
PublisherTexts DefaultPublisherTexts();

enum WelcomeTextResult {
    TextOk = 0,
    TextTooLong,
};

// "%s for Windows CE Setup" with appName.
WelcomeTextResult BuildCaptionText(char* out, size_t capacity, const char* appName);

// The five-line greeting: name and version, an empty line, the install and
// connect sentences naming the device twice, and the publisher's notice.
WelcomeTextResult BuildWelcomeText(char* out, size_t capacity, const char* appName, const char* appVersion,
                                   const char* displayName, const PublisherTexts& texts);

// The licence lead-in, appName and the licence body joined with nothing
// between them.
WelcomeTextResult BuildLicenceText(char* out, size_t capacity, const char* appName,
                                   const PublisherTexts& texts);

// The same with the placeholder publisher's texts.
WelcomeTextResult BuildWelcomeText(char* out, size_t capacity, const char* appName, const char* appVersion,
                                   const char* displayName);
WelcomeTextResult BuildLicenceText(char* out, size_t capacity, const char* appName);
