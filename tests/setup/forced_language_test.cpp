// The /lang switch as the setup reads it from its command line.
#include <gtest/gtest.h>

#include "setup/forced_language.h"

namespace {

TEST(ForcedLanguage, ReadsTheIdAfterTheSwitch) {
    struct Row {
        const char* commandLine;
        uint16_t expected;
    } rows[] = {
        {"/lang 1031", 0x0407},
        {"/lang 0x0415", 0x0415},
        {"/LANG 0X40c", 0x040C},
        {"-lang 1045", 0x0415},
        {"/quiet /lang\t1036 /log x.txt", 0x040C},
        {"  /lang   1053  ", 0x041D},
        {"/lang 65535", 0xFFFF},
        // nothing usable: 0, and the setup follows the user's language
        {nullptr, 0},
        {"", 0},
        {"/quiet", 0},
        {"/lang", 0},
        {"/lang ", 0},
        {"/lang de", 0},
        {"/lang 1031x", 0},
        {"/lang 0x", 0},
        {"/lang 65536", 0},
        {"/lang 99999999999", 0},
        {"/lang -1", 0},
        {"/language 1031", 0},
        {"x/lang 1031", 0},
        {"/lang 0", 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.commandLine ? row.commandLine : "(null)");
        EXPECT_EQ(ForcedLanguageFromCommandLine(row.commandLine), row.expected);
    }
}

}  // namespace
