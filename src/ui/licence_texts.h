// The publisher's build-time texts of the welcome dialog. All four are
// written in licence_texts.cpp, the one file a publisher edits to brand a
// package; the dialog template takes the support text from there as well.
#pragma once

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
