// The command table against everything that lists the options: each
// command's --help, the tool's usage, the man page and the bash completion.
// An option added to the table and forgotten in one of them, or left in one
// of them after it went from the table, fails here.
#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <sstream>

#include "cepack_test_support.h"
#include "commands.h"

namespace {

std::string ReadText(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

const std::string kShare = std::string(CESETUP_SOURCE_DIR) + "/tools/cepack/share/";

// "--strict" as roff writes it.
std::string Roff(const std::string& option) {
    std::string out;
    for (char c : option) out += c == '-' ? std::string("\\-") : std::string(1, c);
    return out;
}

std::vector<std::string> OptionNames(const cepack::CommandSpec& c) {
    std::vector<std::string> names;
    for (const cepack::OptionSpec& o : c.options) names.push_back(o.name);
    return names;
}

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::stringstream s(text);
    for (std::string line; std::getline(s, line);) lines.push_back(line);
    return lines;
}

// The options (words starting with '-') of `text`, roff escapes undone.
std::set<std::string> OptionWords(std::string text) {
    for (size_t at; (at = text.find("\\-")) != std::string::npos;) text.replace(at, 2, "-");
    std::set<std::string> words;
    std::stringstream s(text);
    for (std::string w; s >> w;) {
        size_t start = w.find('-');
        if (start != 0 && !(start == 1 && w[0] == '[')) continue;
        w = w.substr(start);
        size_t end = w.find_first_of("]|\"");
        words.insert(w.substr(0, end));
    }
    return words;
}

TEST(CepackOptions, EveryOptionInHelpUsageManPageAndCompletion) {
    const std::string man = ReadText(kShare + "cepack.1");
    const std::string completion = ReadText(kShare + "cepack.bash-completion");
    ASSERT_FALSE(man.empty());
    ASSERT_FALSE(completion.empty());
    const std::vector<std::string> manLines = Lines(man);
    const std::string usage = Cepack("--help").output;
    for (const cepack::CommandSpec& c : cepack::Commands()) {
        SCOPED_TRACE(c.name);
        const std::string name = c.name;
        std::vector<std::string> options = OptionNames(c);
        std::vector<std::string> withCommon = options;
        for (const cepack::OptionSpec& o : cepack::CommonOptions()) withCommon.push_back(o.name);

        // The help the program prints is the table's.
        RunResult help = Cepack(name + " --help");
        EXPECT_EQ(help.exitCode, 0);
        EXPECT_EQ(help.output, cepack::CommandHelp(c));
        if (name == "help") continue;
        for (const std::string& o : withCommon) EXPECT_NE(help.output.find(o), std::string::npos) << o;
        // The command's lines in the usage: its own and those indented below it.
        std::string entry;
        for (const std::string& line : Lines(usage)) {
            bool own = line.rfind("  " + name + " ", 0) == 0;
            bool below = !entry.empty() && line.rfind("   ", 0) == 0;
            if (own || below)
                entry += line + "\n";
            else if (!entry.empty())
                break;
        }
        ASSERT_FALSE(entry.empty()) << usage;
        for (const std::string& o : options)
            EXPECT_NE(entry.find(o), std::string::npos) << o << "\n" << entry;

        // The man page: each synopsis line of the command names exactly its
        // options and --quiet, and each option has an entry of its own.
        std::set<std::string> expected(withCommon.begin(), withCommon.end());
        expected.erase("--help");
        bool found = false;
        for (size_t i = 0; i < manLines.size(); ++i) {
            if (manLines[i] != ".B cepack " + name && manLines[i].rfind(".B cepack " + name + " ", 0) != 0)
                continue;
            found = true;
            std::string synopsis;
            for (size_t j = i; j < manLines.size() && manLines[j] != ".br"; ++j)
                synopsis += manLines[j] + "\n";
            std::set<std::string> words = OptionWords(synopsis);
            for (const std::string& o : expected)
                if (!words.count(o) && !(name == "list" && o == "--settings"))
                    ADD_FAILURE() << o << " missing from the man page's synopsis:\n" << synopsis;
            for (const std::string& w : words)
                EXPECT_TRUE(expected.count(w)) << w << " in the man page's synopsis is no option of " << name;
        }
        EXPECT_TRUE(found) << "no synopsis line for " << name;
        for (const std::string& o : withCommon) {
            bool described = false;
            for (const std::string& line : manLines)
                for (const char* macro : {".B ", ".BI ", ".BR "})
                    described =
                        described || line.rfind(macro + Roff(o) + " ", 0) == 0 || line == macro + Roff(o);
            EXPECT_TRUE(described) << o << " has no entry in the man page";
        }

        // The completion: the command's line lists exactly its options.
        std::set<std::string> completed;
        size_t at = completion.find("        " + name + ") options+=\"");
        if (at != std::string::npos) {
            size_t start = completion.find('"', at) + 1;
            std::stringstream words(completion.substr(start, completion.find('"', start) - start));
            for (std::string w; words >> w;) completed.insert(w);
        }
        EXPECT_EQ(completed, std::set<std::string>(options.begin(), options.end()));
        const std::string lead = "local commands=\"";
        ASSERT_NE(completion.find(lead), std::string::npos);
        size_t from = completion.find(lead) + lead.size();
        std::stringstream commands(completion.substr(from, completion.find('"', from) - from));
        std::set<std::string> commandWords;
        for (std::string w; commands >> w;) commandWords.insert(w);
        EXPECT_TRUE(commandWords.count(name)) << name << " is not completed";
    }
    for (const cepack::OptionSpec& o : cepack::CommonOptions())
        EXPECT_NE(completion.find("options=\"--help --quiet\""), std::string::npos) << o.name;
}

}  // namespace
