// Command-line arguments through getopt_long (see the header for the rules).
#include "support/args.h"

#include <getopt.h>

#include <cstdio>
#include <cstring>

namespace cepack {

Options g_options;

bool IsHelpFlag(const char* arg) {
#ifdef _WIN32
    // What a Windows user types first.
    if (strcmp(arg, "/?") == 0) return true;
#endif
    return strcmp(arg, "--help") == 0 || strcmp(arg, "-h") == 0;
}

bool ParsedArgs::Has(const char* name) const {
    for (const auto& s : switches)
        if (s.first == name) return true;
    return false;
}

std::string ParsedArgs::Value(const char* name) const {
    std::string value;
    for (const auto& s : switches)
        if (s.first == name) value = s.second;
    return value;
}

namespace {

// What getopt_long answers for the long switches of a command: kFirstLong
// plus the switch's place in its spec (short ones answer their letter).
constexpr int kFirstLong = 256;

// `word` ("--name" or "--name=value") spells out `name` whole.
bool SpellsOut(const char* word, const char* name) {
    size_t n = strlen(name);
    return strncmp(word + 2, name, n) == 0 && (word[2 + n] == '\0' || word[2 + n] == '=');
}

}  // namespace

ParsedArgs ParseArgs(int argc, char** argv, const std::vector<SwitchSpec>& spec) {
    ParsedArgs parsed;
    // getopt_long reads from the second word on: the command's name first.
    static char commandName[] = "cepack";
    std::vector<char*> words = {commandName};
    words.insert(words.end(), argv, argv + argc);
    words.push_back(nullptr);
    const int wordCount = argc + 1;

    // '-': positional words come back in order (as value 1), so that one
    // after "--" is told from one before it; ':': a missing value comes back
    // as ':', and getopt_long prints nothing of its own.
    std::string shorts = "-:";
    std::vector<option> longs;
    for (size_t i = 0; i < spec.size(); ++i) {
        const SwitchSpec& s = spec[i];
        if (s.name[1] == '-') {
            longs.push_back(option{s.name + 2, s.takesValue ? required_argument : no_argument, nullptr,
                                   kFirstLong + int(i)});
        } else {
            shorts += s.name[1];
            if (s.takesValue) shorts += ':';
        }
    }
    shorts += "qh";
    longs.push_back(option{"quiet", no_argument, nullptr, 'q'});
    longs.push_back(option{"help", no_argument, nullptr, 'h'});
    longs.push_back(option{nullptr, 0, nullptr, 0});
    auto specOf = [&](int value) -> const SwitchSpec* {
        if (value >= kFirstLong && value - kFirstLong < int(spec.size()))
            return &spec[size_t(value - kFirstLong)];
        for (const SwitchSpec& s : spec)
            if (s.name[1] != '-' && s.name[1] == value) return &s;
        return nullptr;
    };
    auto refuse = [&](const std::string& what) {
        if (parsed.error.empty()) parsed.error = what;
    };

    optind = 0;  // a fresh start, on glibc and on MinGW-w64 alike
    opterr = 0;
    for (;;) {
        // The word this call reads: where a long switch stands whole.
        const char* word = words[optind == 0 ? 1 : optind];
        int index = -1;
        int c = getopt_long(wordCount, words.data(), shorts.c_str(), longs.data(), &index);
        if (c == -1) break;
        const bool longWord = word && strncmp(word, "--", 2) == 0;
        if (c == 1) {
            if (IsHelpFlag(optarg))  // "/?" on Windows is no file name
                parsed.help = true;
            else
                parsed.positional.push_back(optarg);
            continue;
        }
        if (index >= 0 && !SpellsOut(word, longs[size_t(index)].name)) {
            refuse(std::string("unknown option '") + word + "'");
            continue;
        }
        const SwitchSpec* s = specOf(c == '?' || c == ':' ? optopt : c);
        if (c == ':' && s && s->takesValue) {
            refuse(std::string(s->name) + " needs a value");
        } else if (c == '?' || c == ':') {
            // An unknown switch, or a value given to one that takes none.
            refuse("unknown option '" + (longWord ? std::string(word) : std::string("-") + char(optopt)) +
                   "'");
        } else if (c == 'q') {
            g_options.quiet = true;
        } else if (c == 'h') {
            parsed.help = true;
        } else if (s) {
            parsed.switches.emplace_back(s->name, s->takesValue ? optarg : "");
        }
    }
    for (int i = optind; i < wordCount; ++i) parsed.positional.push_back(words[size_t(i)]);
    return parsed;
}

}  // namespace cepack
