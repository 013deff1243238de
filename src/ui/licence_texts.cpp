// The placeholder publisher's texts of the welcome dialog. A publisher never
// edits them: cepack build replaces them in the setup program with the texts
// of the package folder (cepack.ini, Licence.txt). They are the setup's texts
// when nothing is given, and the setup carries them as resources made from
// this file by make_text_resources.py, which reads the four definitions
// below (string literals and the SETUP_ macros of licence_texts.h only).
//
// Shape the dialog relies on:
// - LicenceLeadIn: "***IMPORTANT-READ CAREFULLY***", CR LF, one sentence
//   naming the publisher and ending in "the manufacturer of " (trailing
//   blank kept): the package name follows it directly.
// - LicenceBody: continues that sentence with ` ("SOFTWARE").`, then five
//   sections, each after an empty line and its heading, one paragraph per
//   line, then an empty line and a closing line. CR LF between lines (the
//   licence box breaks lines only there), nothing after the last.
// - PublisherNotice: one line, no line break.
// - SupportText: two lines separated by a single line feed. The dialog
//   template shows it too, hence the macro; keep it free of double quotes,
//   which the resource compiler reads differently.
//
// The lead-in, the longest package name (63 characters) and the body must fit
// the 10000-byte scratch buffer with their terminating NUL; a unit test
// checks it.
#include "ui/licence_texts.h"

#define SETUP_SUPPORT_TEXT \
    "User technical support: " SETUP_PLACEHOLDER_WEB "\nE-mail: " SETUP_PLACEHOLDER_EMAIL

#ifndef RC_INVOKED
#include <cstring>

#include "ui/welcome_text.h"

const char SupportText[] = SETUP_SUPPORT_TEXT;

const char PublisherNotice[] = "Copyright (C) 2026 " SETUP_PLACEHOLDER_PUBLISHER;

const char LicenceLeadIn[] =
    "***IMPORTANT-READ CAREFULLY***\r\n"
    "This End-User License Agreement (\"EULA\") is a legal agreement between you "
    "(either an individual or a single entity) and " SETUP_PLACEHOLDER_PUBLISHER
    " "
    "(\"Manufacturer\"), the manufacturer of ";

const char LicenceBody[] =
    " (\"SOFTWARE\"). By installing, copying or otherwise using the SOFTWARE you agree "
    "to be bound by the terms of this EULA. If you do not agree to these terms, choose "
    "\"I do not agree\", do not install the SOFTWARE and return it unused to the place "
    "where you obtained it.\r\n"
    "\r\n"
    "***LICENSE***\r\n"
    "The SOFTWARE is licensed, not sold. Manufacturer and its suppliers keep the title "
    "to the SOFTWARE and all copyright and other intellectual property rights in it, "
    "including any images, text and data that come with it. The SOFTWARE is protected "
    "by copyright laws and international treaties.\r\n"
    "This EULA covers the SOFTWARE together with any printed material, on-line help and "
    "updates that Manufacturer provides for it, unless an update comes with terms of its "
    "own, in which case those terms apply to that update.\r\n"
    "\r\n"
    "***SOFTWARE LICENSE***\r\n"
    "You may install and use one copy of the SOFTWARE on one handheld device and keep the "
    "setup program on one desktop computer that you use with that device. A separate "
    "license is required for each further device on which the SOFTWARE is used.\r\n"
    "You may not rent, lease, lend or sell the SOFTWARE, and you may not reverse engineer, "
    "decompile or disassemble it, except where and only so far as the law that applies "
    "to you expressly allows it despite this limitation.\r\n"
    "You may not separate the components of the SOFTWARE for use on more than one device, "
    "and you may not remove or change any notice of ownership that the SOFTWARE shows.\r\n"
    "\r\n"
    "***GRANT OF LICENSE***\r\n"
    "Subject to the terms of this EULA, Manufacturer grants you a non-exclusive, "
    "non-transferable right to use the SOFTWARE for your own personal or internal business "
    "purposes.\r\n"
    "You may make one copy of the setup program for backup or archival purposes only. You "
    "may transfer all of your rights under this EULA once, permanently, to another person, "
    "provided that you keep no copy, that you transfer the whole SOFTWARE together with "
    "this EULA, and that the recipient agrees to its terms.\r\n"
    "Manufacturer may end this license if you fail to comply with its terms. In that case "
    "you must remove the SOFTWARE from every device and computer and destroy every copy of "
    "it in your possession.\r\n"
    "\r\n"
    "***LIMITED WARRANTY***\r\n"
    "Manufacturer warrants that, for a period of ninety (90) days from the date on which you "
    "first obtained it, the SOFTWARE will perform substantially as described in its "
    "accompanying documentation. Some jurisdictions do not allow limits on the duration of "
    "an implied warranty, so the above limit may not apply to you.\r\n"
    "Your sole remedy under this warranty is, at Manufacturer's choice, either the return "
    "of the price you paid or the repair or replacement of SOFTWARE that does not meet it "
    "and that is returned to Manufacturer with a copy of your receipt. This warranty does "
    "not apply if a failure results from accident, abuse or misapplication.\r\n"
    "To the maximum extent permitted by the law that applies to you, Manufacturer and its "
    "suppliers disclaim all other warranties and conditions, express or implied, including "
    "those of merchantability, fitness for a particular purpose and non-infringement. In no "
    "event shall Manufacturer or its suppliers be liable for any special, incidental, "
    "indirect or consequential damages whatsoever, including loss of data, loss of profits "
    "or business interruption, arising out of the use of or inability to use the SOFTWARE, "
    "even if Manufacturer has been advised of the possibility of such damages. In any case "
    "Manufacturer's entire liability is limited to the amount you actually paid for the "
    "SOFTWARE.\r\n"
    "\r\n"
    "***GENERAL***\r\n"
    "This EULA is the entire agreement between you and Manufacturer about the SOFTWARE and "
    "replaces any earlier communication, proposal or representation about it. It is "
    "governed by the laws of the place where Manufacturer has its registered office.\r\n"
    "If any part of this EULA is found void or unenforceable, the rest of it remains in full "
    "force. Failure by Manufacturer to enforce a right under this EULA is not a waiver of "
    "that right.\r\n"
    "\r\n"
    "Should you have any questions about this EULA, or wish to contact Manufacturer for any "
    "reason, please write to " SETUP_PLACEHOLDER_PUBLISHER " at " SETUP_PLACEHOLDER_EMAIL ".";

namespace {

TextSpan Span(const char* text) { return TextSpan{text, strlen(text)}; }

}  // namespace

PublisherTexts DefaultPublisherTexts() {
    return PublisherTexts{Span(PublisherNotice), Span(LicenceLeadIn), Span(LicenceBody), Span(SupportText)};
}

WelcomeTextResult BuildWelcomeText(char* out, size_t capacity, const char* appName, const char* appVersion,
                                   const char* displayName) {
    return BuildWelcomeText(out, capacity, appName, appVersion, displayName, DefaultPublisherTexts());
}

WelcomeTextResult BuildLicenceText(char* out, size_t capacity, const char* appName) {
    return BuildLicenceText(out, capacity, appName, DefaultPublisherTexts());
}
#endif
