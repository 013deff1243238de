// Text assembly of the welcome dialog; see welcome_text.h.
#include "ui/welcome_text.h"

#include <cstring>

#include "common/bounded_text.h"

namespace {

void AppendSpan(BoundedText* b, TextSpan span) {
    if (span.text != nullptr) BoundedTextAppendBytes(b, span.text, span.length);
}

WelcomeTextResult Finish(BoundedText* b) {
    return BoundedTextFinish(b) ? TextOk : TextTooLong;
}

}  // namespace

WelcomeTextResult BuildCaptionText(char* out, size_t capacity, const char* appName) {
    BoundedText b = BoundedTextStart(out, capacity);
    BoundedTextAppend(&b, appName);
    BoundedTextAppend(&b, " for Windows CE Setup");
    return Finish(&b);
}

WelcomeTextResult BuildWelcomeText(char* out, size_t capacity, const char* appName,
                                   const char* appVersion, const char* displayName,
                                   const PublisherTexts& texts) {
    // "Wecome to %s version %s Setup.\n\nSetup will install %s onto your %s.\n"
    // "Please ensure your %s is connected and turned on.\n" + the notice
    BoundedText b = BoundedTextStart(out, capacity);
    BoundedTextAppend(&b, "Wecome to ");
    BoundedTextAppend(&b, appName);
    BoundedTextAppend(&b, " version ");
    BoundedTextAppend(&b, appVersion);
    BoundedTextAppend(&b, " Setup.\n\nSetup will install ");
    BoundedTextAppend(&b, appName);
    BoundedTextAppend(&b, " onto your ");
    BoundedTextAppend(&b, displayName);
    BoundedTextAppend(&b, ".\nPlease ensure your ");
    BoundedTextAppend(&b, displayName);
    BoundedTextAppend(&b, " is connected and turned on.\n");
    AppendSpan(&b, texts.publisherNotice);
    return Finish(&b);
}

WelcomeTextResult BuildLicenceText(char* out, size_t capacity, const char* appName,
                                   const PublisherTexts& texts) {
    BoundedText b = BoundedTextStart(out, capacity);
    AppendSpan(&b, texts.licenceLeadIn);
    BoundedTextAppend(&b, appName);
    AppendSpan(&b, texts.licenceBody);
    return Finish(&b);
}
