// Command words without a shell (see command_words.h for the rules).
#include "support/command_words.h"

namespace cepack {

// The text is split into words first, placeholders are replaced next, and WindowsCommandLine joins
// the result last. Because values go in after the split, a path with blanks stays one word. The
// quoted flag links the first two steps: it tells a bare {in} from a quoted one once the quotes
// themselves are gone.
bool SplitCommandWords(const std::string& command, std::vector<CommandWord>* words, std::string* problem) {
    words->clear();
    size_t i = 0;
    const size_t n = command.size();
    auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (true) {
        while (i < n && blank(command[i])) ++i;
        if (i >= n) break;
        CommandWord word{"", false};
        while (i < n && !blank(command[i])) {
            const char c = command[i];
            if (c == '\'' || c == '"') {
                const size_t open = i++;
                word.quoted = true;
                while (i < n && command[i] != c) {
                    // A backslash before any other character stays, so "C:\new" is unchanged, but
                    // "C:\dir\" escapes its last quote and counts as unclosed.
                    if (c == '"' && command[i] == '\\' && i + 1 < n &&
                        (command[i + 1] == '"' || command[i + 1] == '\\'))
                        ++i;
                    word.text += command[i++];
                }
                if (i >= n) {
                    *problem = std::string("the ") + (c == '"' ? "double" : "single") +
                               " quote at character " + std::to_string(open + 1) + " is never closed";
                    return false;
                }
                ++i;  // the closing quote
            } else {
                word.text += c;
                ++i;
            }
        }
        // Pushed even with empty text, which is how "" becomes a word.
        words->push_back(word);
    }
    if (words->empty()) {
        *problem = "names no command";
        return false;
    }
    return true;
}

std::vector<std::string> SubstitutePlaceholders(
    const std::vector<CommandWord>& words, const std::vector<std::pair<std::string, std::string>>& values,
    std::vector<bool>* used) {
    used->assign(values.size(), false);
    std::vector<std::string> out;
    for (const CommandWord& w : words) {
        std::string text = w.text;
        // The comparison uses the original word, so an inserted value is not searched again, and
        // the first of two equal names wins.
        for (size_t k = 0; k < values.size() && !w.quoted; ++k) {
            if (w.text == "{" + values[k].first + "}") {
                text = values[k].second;
                (*used)[k] = true;
                break;
            }
        }
        out.push_back(text);
    }
    return out;
}

std::string WindowsCommandLine(const std::vector<std::string>& words) {
    std::string line;
    for (const std::string& w : words) {
        if (!line.empty()) line += ' ';
        // An empty word needs quotes too, or it would vanish from the line.
        if (!w.empty() && w.find_first_of(" \t\n\v\"") == std::string::npos) {
            line += w;
            continue;
        }
        // Backslashes are literal unless they stand before a quote: there
        // each one is doubled, and the quote escaped (the closing quote
        // counts as one too).
        line += '"';
        // Counts the backslashes held back until the next character shows whether they need
        // doubling.
        size_t backslashes = 0;
        for (char c : w) {
            if (c == '\\') {
                ++backslashes;
                continue;
            }
            if (c == '"') {
                // One backslash before a quote becomes three: two for itself, one for the quote.
                line.append(backslashes * 2 + 1, '\\');
            } else {
                line.append(backslashes, '\\');
            }
            backslashes = 0;
            line += c;
        }
        line.append(backslashes * 2, '\\');
        line += '"';
    }
    return line;
}

}  // namespace cepack
