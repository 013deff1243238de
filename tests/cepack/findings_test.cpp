// The one form of a finding, as text and as JSON: where it points, and
// that any byte of a name or value leaves a line a terminal shows as it is
// and a JSON reader takes.
#include <gtest/gtest.h>

#include "checks/findings.h"

namespace {

using cepack::Finding;
using cepack::FindingsOutput;
using cepack::Severity;

TEST(Findings, OneFormInTextAndJson) {
    FindingsOutput build;  // a package folder
    build.base = "pkg";
    FindingsOutput verify;  // entries inside a setup program
    verify.base = "out/setup.exe";
    verify.baseIsFolder = false;
    struct Case {
        const char* label;
        const FindingsOutput* output;
        Finding finding;
        std::string text, json;
    } cases[] = {
        {"a line of a file of the folder",
         &build,
         {"Setup.ini", 9, Severity::Warning, "unknown-key", "unknown key \"Nmae\"", "did you mean Name?"},
         "pkg/Setup.ini:9: warning: unknown key \"Nmae\"; did you mean Name?",
         "{\"file\":\"pkg/Setup.ini\",\"line\":9,\"severity\":\"warning\",\"code\":\"unknown-key\","
         "\"message\":\"unknown key \\\"Nmae\\\"\",\"fix\":\"did you mean Name?\"}"},
        {"the folder as a whole",
         &build,
         {"", 0, Severity::Problem, "no-setup-ini", "no Setup.ini entry", ""},
         "pkg: error: no Setup.ini entry",
         "{\"file\":\"pkg\",\"line\":null,\"severity\":\"error\",\"code\":\"no-setup-ini\","
         "\"message\":\"no Setup.ini entry\",\"fix\":\"\"}"},
        {"an entry of a setup",
         &verify,
         {"Demo.arm.CAB", 0, Severity::Problem, "cab-damaged", "empty", ""},
         "out/setup.exe: Demo.arm.CAB: error: empty",
         "{\"setup\":\"out/setup.exe\",\"file\":\"Demo.arm.CAB\",\"line\":null,\"severity\":\"error\","
         "\"code\":\"cab-damaged\",\"message\":\"empty\",\"fix\":\"\"}"},
        {"control characters, a backslash and a byte that is not UTF-8",
         &verify,
         {"a\x1b[2Jb.zdx", 0, Severity::Warning, "unread-entry", "C:\\x \xE9\r\n", ""},
         "out/setup.exe: a\\x1B[2Jb.zdx: warning: C:\\x \\xE9\\x0D\\x0A",
         "{\"setup\":\"out/setup.exe\",\"file\":\"a\\\\x1B[2Jb.zdx\",\"line\":null,\"severity\":\"warning\","
         "\"code\":\"unread-entry\",\"message\":\"C:\\\\x \\\\xE9\\\\x0D\\\\x0A\",\"fix\":\"\"}"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(cepack::FindingText(*c.output, c.finding), c.text);
        EXPECT_EQ(cepack::FindingJson(*c.output, c.finding), c.json);
    }
}

}  // namespace
