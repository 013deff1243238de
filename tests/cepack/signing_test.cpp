// Signing at build time: the command's words as cepack splits them (no
// shell), the Windows command line they are joined into, and builds whose
// signing command signs, fails or damages the setup.
#include <gtest/gtest.h>

#include "cepack_test_support.h"
#include "support/command_words.h"

namespace {

using cepack::CommandWord;

// Keeps the text alone, so a comparison ignores whatever else a CommandWord carries. The words
// {in} and '{in}' have the same text, so a test that must tell them apart has to work on the words
// themselves.
std::vector<std::string> Texts(const std::vector<CommandWord>& words) {
    std::vector<std::string> texts;
    for (const CommandWord& w : words) texts.push_back(w.text);
    return texts;
}

TEST(SignCommandWords, SplitWithoutAShell) {
    struct Case {
        const char* command;
        std::vector<std::string> words;
    };
    const Case cases[] = {
        {"osslsigncode sign -in {in} -out {out}", {"osslsigncode", "sign", "-in", "{in}", "-out", "{out}"}},
        {"  a\t b  \n c\r\n", {"a", "b", "c"}},
        {"'/My Keys/key.pem' \"x y\"", {"/My Keys/key.pem", "x y"}},
        {"'a \\\" b'", {"a \\\" b"}},
        {"\"say \\\"hi\\\" \\\\ \\n\"", {"say \"hi\" \\ \\n"}},
        {"C:\\Tools\\signtool.exe sign /f C:\\k\\c.pfx",
         {"C:\\Tools\\signtool.exe", "sign", "/f", "C:\\k\\c.pfx"}},
        {"a\"b c\"d 'e'f", {"ab cd", "ef"}},
        {"x \"\" ''", {"x", "", ""}},
        {"$HOME `id` ; rm -rf / | *", {"$HOME", "`id`", ";", "rm", "-rf", "/", "|", "*"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        std::vector<CommandWord> words;
        std::string problem;
        ASSERT_TRUE(cepack::SplitCommandWords(c.command, &words, &problem)) << problem;
        EXPECT_EQ(Texts(words), c.words);
    }
    // A single quote that is never closed, a double quote whose last mark is escaped, and two
    // commands with no word in them. Each must be refused with a reason in problem.
    for (const char* bad : {"a 'b", "a \"b\\\"", "", "  \t"}) {
        SCOPED_TRACE(bad);
        std::vector<CommandWord> words;
        std::string problem;
        EXPECT_FALSE(cepack::SplitCommandWords(bad, &words, &problem));
        EXPECT_FALSE(problem.empty());
    }
}

// Only an unquoted word of its own is a placeholder, so a path is always one
// argument and a quoted {in} stays text.
TEST(SignCommandWords, PlaceholdersAreWholeUnquotedWords) {
    std::vector<CommandWord> words;
    std::string problem;
    ASSERT_TRUE(cepack::SplitCommandWords("s {in} -in={in} '{in}' {out} {OUT}", &words, &problem));
    std::vector<bool> used;
    // The values hold a blank, a semicolon and a quote, and each still lands in one word, because
    // substitution happens after the split and nothing is split again. {OUT} stays as it is: the
    // names are matched by case.
    const std::vector<std::string> out =
        cepack::SubstitutePlaceholders(words, {{"in", "/a b/x;y.exe"}, {"out", "/o'q.exe"}}, &used);
    EXPECT_EQ(out, (std::vector<std::string>{"s", "/a b/x;y.exe", "-in={in}", "{in}", "/o'q.exe", "{OUT}"}));
    // One entry per placeholder passed in, in that order, not one per word: six words, two
    // entries.
    EXPECT_EQ(used, (std::vector<bool>{true, true}));
}

// The C runtime's split of a command line (the rule CommandLineToArgvW and
// the Microsoft C runtime apply), to read back what WindowsCommandLine made.
std::vector<std::string> SplitAsTheCRuntime(const std::string& line) {
    std::vector<std::string> words;
    size_t i = 0;
    while (true) {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
        if (i >= line.size()) break;
        std::string word;
        // Starts afresh with each word, and a quote mark switches it. While it is set, blanks
        // belong to the word.
        bool quoted = false;
        while (i < line.size() && (quoted || (line[i] != ' ' && line[i] != '\t'))) {
            // A run of backslashes is counted first, since its meaning depends on what follows it.
            // Before a quote mark each pair gives one backslash and an odd one left over makes the
            // mark literal: three backslashes and a quote give one backslash and a quote
            // character, two give one backslash and switch quoting.
            size_t backslashes = 0;
            while (i < line.size() && line[i] == '\\') ++backslashes, ++i;
            if (i < line.size() && line[i] == '"') {
                word.append(backslashes / 2, '\\');
                if (backslashes % 2) {
                    word += '"';
                } else {
                    quoted = !quoted;
                }
                ++i;
            } else {
                word.append(backslashes, '\\');
                if (i < line.size() && (quoted || (line[i] != ' ' && line[i] != '\t'))) word += line[i++];
            }
        }
        // Pushed even when empty: "" enters the loop above on its quote mark, adds no character
        // and must still count as an argument.
        words.push_back(word);
    }
    return words;
}

TEST(SignCommandWords, WindowsCommandLineSplitsBackIntoTheWords) {
    const std::vector<std::vector<std::string>> cases = {
        {"signtool.exe", "sign", "/fd", "SHA256"},
        {"C:\\Program Files\\Kits\\signtool.exe", "C:\\Work dir\\setup.exe"},
        {"a", "", "b"},
        {"say \"hi\"", "trailing\\", "C:\\dir with blank\\", "a\\\\\"b", "\\\\server\\share"},
        {"tab\there", "many   blanks"},
    };
    for (const auto& words : cases) {
        const std::string line = cepack::WindowsCommandLine(words);
        SCOPED_TRACE(line);
        // Compared after reading back, not as text, since one list of words can be quoted in
        // several equally right ways.
        EXPECT_EQ(SplitAsTheCRuntime(line), words);
    }
}

// A stand-in signer: copies the setup and appends a certificate table the
// way a signer does, or fails one of the ways a signing step can fail.
const char kFakeSigner[] = R"(import struct, sys
mode, source = sys.argv[1], sys.argv[2]
target = sys.argv[3] if len(sys.argv) > 3 else source
data = bytearray(open(source, "rb").read())
pe = struct.unpack_from("<I", data, 0x3C)[0]
security = pe + 24 + 96 + 8 * 4
table = struct.pack("<IHH", 16, 0x200, 2) + b"\x30\x82\x00\x00\x00\x00\x00\x00"
if mode == "fail":
    sys.exit(3)
if mode == "nothing":
    sys.exit(0)
if mode == "flip":
    data[len(data) // 2] ^= 0x40
if mode == "cut":
    del data[-64:]
struct.pack_into("<II", data, security, len(data), len(table))
data += table
if mode == "trailing":
    data += b"\0" * 8
open(target, "wb").write(data)
)";

class CepackSign : public testing::Test {
protected:
    void SetUp() override {
        // A skip in SetUp keeps the test body from running, so the bodies may take for granted
        // that the stub exists and dir_ is filled.
        if (!FileExists(stub_)) GTEST_SKIP() << "no cross-built setup.exe at " << stub_;
        // A folder per test: ctest runs them side by side.
        dir_ = testing::TempDir() + "cepack_sign_" +
               testing::UnitTest::GetInstance()->current_test_info()->name();
        // Leftovers of an earlier run go first. The output gets a folder of its own, so that
        // listing it shows just the setup and anything a build left beside it.
        RunShell("rm -rf " + ShellQuote(dir_) + " && mkdir -p " + ShellQuote(dir_ + "/out"));
        WriteGoodPackage(dir_ + "/pkg");
        WritePublisherBranding(dir_ + "/pkg");  // so that a warning here is the signing's
        WriteBytes(dir_ + "/signer.py", BytesOf(kFakeSigner));
    }
    // The signing command is quoted as a single argument for the shell that starts cepack, so its
    // quotes and braces reach cepack's own splitting untouched.
    RunResult Build(const std::string& sign) {
        return Cepack("build " + ShellQuote(dir_ + "/pkg") + " -o " + ShellQuote(dir_ + "/out/setup.exe") +
                      " --stub " + ShellQuote(stub_) + " --quiet --sign " + ShellQuote(sign));
    }
    // The mode comes first, then the source and perhaps a target; without a target the script
    // writes back over its source. dir_ goes in unquoted and is split by cepack, so the path must
    // hold no blanks.
    std::string Signer(const std::string& mode) { return "/usr/bin/python3 " + dir_ + "/signer.py " + mode; }
    const std::string stub_ = std::string(CESETUP_WIN32_DIR) + "/setup.exe";
    std::string dir_;
};

TEST_F(CepackSign, ASigningCommandThatBreaksTheSetupIsCaught) {
    struct Case {
        const char* label;
        std::string sign;
        const char* says;
    };
    // The script's table is 16 bytes long. "flip" changes the middle byte before the table is
    // added, so exactly 1 byte differs. "cut" drops 64 bytes, so the table begins too early;
    // "trailing" puts 8 zero bytes behind it. Both break the rule that the table sits at the end
    // of what the build wrote.
    const Case cases[] = {
        {"it fails", Signer("fail") + " {in} {out}", "the signing command ended with exit code 3"},
        {"it writes no signed file", Signer("nothing") + " {in} {out}", "wrote no signed file"},
        {"it only copies", "cp {in} {out}", "carries no certificate table"},
        {"it changes a payload byte", Signer("flip") + " {in} {out}",
         "changed 1 byte of what the build wrote"},
        {"it cuts the payload short", Signer("cut") + " {in} {out}", "is not at its end"},
        {"bytes follow its table", Signer("trailing") + " {in} {out}", "is not at its end"},
        {"the program is not there", "no-such-signer-anywhere {in}", "cannot be started"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // The last good output stays as it was, and nothing is left beside it.
        WriteBytes(dir_ + "/out/setup.exe", BytesOf("the last good build"));
        RunResult r = Build(c.sign);
        EXPECT_EQ(r.exitCode, 1) << r.output;
        EXPECT_NE(r.output.find(c.says), std::string::npos) << r.output;
        EXPECT_NE(r.output.find("the setup is not written"), std::string::npos) << r.output;
        Bytes kept;
        ASSERT_TRUE(ReadBytes(dir_ + "/out/setup.exe", &kept));
        EXPECT_EQ(kept, BytesOf("the last good build"));
        EXPECT_EQ(ListFolder(dir_ + "/out"), std::vector<std::string>{"setup.exe"});
    }
}

TEST_F(CepackSign, ASignedSetupTakesTheOutputsPlace) {
    // Into {out}, and in place when the command names no {out}; the
    // stand-in leaves the checksum as it was, which is pointed out.
    for (const std::string& sign : {Signer("sign") + " {in} {out}", Signer("sign") + " {in}"}) {
        SCOPED_TRACE(sign);
        // Without this the second turn could pass on the setup the first one left.
        RunShell("rm -f " + ShellQuote(dir_ + "/out/setup.exe"));
        RunResult r = Build(sign);
        ASSERT_EQ(r.exitCode, 0) << r.output;
        EXPECT_NE(r.output.find("left the PE checksum stale"), std::string::npos) << r.output;
        EXPECT_EQ(ListFolder(dir_ + "/out"), std::vector<std::string>{"setup.exe"});
        // Listing the signed file shows that the payload is still found with a certificate table
        // behind it.
        r = Cepack("list " + ShellQuote(dir_ + "/out/setup.exe"));
        EXPECT_EQ(r.exitCode, 0) << r.output;
        EXPECT_NE(r.output.find("Demo.arm.CAB"), std::string::npos) << r.output;
    }

    if (RunShell("command -v osslsigncode && command -v openssl").exitCode != 0)
        GTEST_SKIP() << "osslsigncode or openssl is not installed";
    // The certificate signs itself, so the same file serves as the trusted root in the verify step
    // below. -nodes leaves the key without a passphrase, which keeps the signing from stopping at
    // a prompt.
    RunResult r = RunShell("openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=Test -keyout " +
                           ShellQuote(dir_ + "/key.pem") + " -out " + ShellQuote(dir_ + "/cert.pem"));
    ASSERT_EQ(r.exitCode, 0) << r.output;
    RunShell("rm -f " + ShellQuote(dir_ + "/out/setup.exe"));
    r = Build("osslsigncode sign -certs " + dir_ + "/cert.pem -key " + dir_ + "/key.pem -in {in} -out {out}");
    ASSERT_EQ(r.exitCode, 0) << r.output;
    EXPECT_EQ(r.output.find("warning"), std::string::npos) << r.output;
    r = RunShell("osslsigncode verify -CAfile " + ShellQuote(dir_ + "/cert.pem") + " -in " +
                 ShellQuote(dir_ + "/out/setup.exe"));
    EXPECT_NE(r.output.find("Signature verification: ok"), std::string::npos) << r.output;
}

}  // namespace
