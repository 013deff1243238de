// Text assembly of the welcome dialog; see welcome_text.h.
#include "ui/welcome_text.h"

#include <cstring>

#include "common/bounded_text.h"
#include "common/setup_texts.h"

namespace {

// The bytes are copied by count because a span has no terminating NUL; a null span adds nothing
// and is not an error.
void AppendSpan(BoundedText* b, TextSpan span) {
    if (span.text != nullptr) BoundedTextAppendBytes(b, span.text, span.length);
}

// The appends are not checked one by one: a text that did not fit shows up only here, so each
// builder that appends must end with this call.
WelcomeTextResult Finish(BoundedText* b) { return BoundedTextFinish(b) ? TextOk : TextTooLong; }

}  // namespace

WelcomeTextResult BuildCaptionText(char* out, size_t capacity, const char* appName) {
    const SetupTextSlots slots{appName, nullptr, nullptr};
    return SetupTextFill(out, capacity, SetupText(TextWelcomeCaption), slots) ? TextOk : TextTooLong;
}

WelcomeTextResult BuildWelcomeText(char* out, size_t capacity, const char* appName, const char* appVersion,
                                   const char* displayName, const PublisherTexts& texts) {
    // The greeting's template, then the notice straight after its last line.
    const SetupTextSlots slots{appName, appVersion, displayName};
    if (!SetupTextFill(out, capacity, SetupText(TextWelcomeGreeting), slots)) return TextTooLong;
    // Resumes at the greeting's NUL, so the notice overwrites it; capacity stays that of the whole
    // buffer. A 100-character greeting in 256 bytes starts with 100 used.
    BoundedText b = {out, capacity, strlen(out), false};
    AppendSpan(&b, texts.publisherNotice);
    return Finish(&b);
}

WelcomeTextResult BuildLicenceText(char* out, size_t capacity, const char* appName,
                                   const PublisherTexts& texts) {
    BoundedText b = BoundedTextStart(out, capacity);
    AppendSpan(&b, texts.licenceLeadIn);
    // No space is added on either side of the name, so the lead-in and the body must bring their
    // own.
    BoundedTextAppend(&b, appName);
    AppendSpan(&b, texts.licenceBody);
    return Finish(&b);
}
