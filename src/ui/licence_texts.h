// The placeholder publisher's build-time texts of the welcome dialog: what a
// setup shows until cepack brands it with the publisher's own. The setup
// program itself carries them as resources (text_resources.rc, made from
// licence_texts.cpp by make_text_resources.py); the portable core keeps them
// here for its tests and for the templates cepack writes.
#pragma once

// The placeholder publisher and its addresses, as they stand in the texts
// below; cepack warns while a setup still names them.
#define SETUP_PLACEHOLDER_PUBLISHER "Example Software Ltd."
#define SETUP_PLACEHOLDER_WEB "www.example.com"
#define SETUP_PLACEHOLDER_EMAIL "support@example.com"

#ifndef RC_INVOKED
// Heading line, CR LF, and the sentence that ends in "the manufacturer of ":
// the package name is appended straight after it.
extern const char LicenceLeadIn[];
// The rest of the licence after the package name; CR LF between lines, none
// after the last.
extern const char LicenceBody[];
// One line: the publisher's copyright notice, closing the welcome text.
extern const char PublisherNotice[];
// Two lines separated by a line feed: support web address and e-mail.
extern const char SupportText[];
#endif
