// Text assembly of the welcome dialog; see welcome_text.h.
#include "ui/welcome_text.h"

#include <cstring>

#include "ui/licence_texts.h"

namespace {

// Bounded appender: `used` never reaches `capacity`, so the NUL always fits.
struct TextBuilder {
    char* out;
    size_t capacity;
    size_t used;
    bool overflow;
};

TextBuilder StartText(char* out, size_t capacity) {
    TextBuilder b = {out, capacity, 0, capacity == 0};
    if (capacity > 0) out[0] = '\0';
    return b;
}

void Append(TextBuilder* b, const char* text) {
    if (b->overflow || text == nullptr) return;
    size_t length = strlen(text);
    if (length > b->capacity - 1 - b->used) {
        b->overflow = true;
        return;
    }
    memcpy(b->out + b->used, text, length);
    b->used += length;
    b->out[b->used] = '\0';
}

WelcomeTextResult Finish(TextBuilder* b) {
    if (!b->overflow) return kTextOk;
    if (b->capacity > 0) b->out[0] = '\0';
    return kTextTooLong;
}

}  // namespace

WelcomeTextResult BuildCaptionText(char* out, size_t capacity, const char* appName) {
    TextBuilder b = StartText(out, capacity);
    Append(&b, appName);
    Append(&b, " for Windows CE Setup");
    return Finish(&b);
}

WelcomeTextResult BuildWelcomeText(char* out, size_t capacity, const char* appName,
                                   const char* appVersion, const char* displayName) {
    // "Wecome to %s version %s Setup.\n\nSetup will install %s onto your %s.\n"
    // "Please ensure your %s is connected and turned on.\n" + PublisherNotice
    TextBuilder b = StartText(out, capacity);
    Append(&b, "Wecome to ");
    Append(&b, appName);
    Append(&b, " version ");
    Append(&b, appVersion);
    Append(&b, " Setup.\n\nSetup will install ");
    Append(&b, appName);
    Append(&b, " onto your ");
    Append(&b, displayName);
    Append(&b, ".\nPlease ensure your ");
    Append(&b, displayName);
    Append(&b, " is connected and turned on.\n");
    Append(&b, PublisherNotice);
    return Finish(&b);
}

WelcomeTextResult BuildLicenceText(char* out, size_t capacity, const char* appName) {
    TextBuilder b = StartText(out, capacity);
    Append(&b, LicenceLeadIn);
    Append(&b, appName);
    Append(&b, LicenceBody);
    return Finish(&b);
}
