// A command line given as one option value (`--sign 'COMMAND ...'`) split
// into the words of the program to run, without a shell, so that no file
// name and no character in it can change what runs:
//  - words are separated by blanks (spaces, tabs and line breaks, so that a
//    long command may be written over several lines);
//  - 'text' is taken as it is, blanks and backslashes included, up to the
//    next single quote;
//  - "text" likewise, except that \" stands for a quote and \\ for one
//    backslash inside it;
//  - outside quotes every character is itself, a backslash too, so that a
//    Windows path needs no doubling (C:\Tools\signtool.exe);
//  - quoted and plain pieces next to each other make one word (a"b c"d is
//    the word  ab cd ), and "" is an empty word.
// A placeholder is a whole word written without quotes: {in} and {out}
// become the paths cepack gives, as one word each whatever they hold;
// written inside a longer word or in quotes they are plain text.
//
// Windows programs take one command line and split it themselves; the
// words are joined for them with the quoting rule of the Microsoft C
// runtime (WindowsCommandLine), which every usual signing tool uses.
#pragma once
#include <string>
#include <vector>

namespace cepack {

struct CommandWord {
    std::string text;
    bool quoted;  // some part of it was written in quotes
};

// False, with *problem set, for an unclosed quote or no words at all.
bool SplitCommandWords(const std::string& command, std::vector<CommandWord>* words, std::string* problem);

// The words with every placeholder word `{name}` replaced by its value from
// `values` (name, value). *used gets, per placeholder, whether it appeared.
std::vector<std::string> SubstitutePlaceholders(
    const std::vector<CommandWord>& words, const std::vector<std::pair<std::string, std::string>>& values,
    std::vector<bool>* used);

// The words as one Windows command line that the C runtime's argument
// parser splits back into exactly these words.
std::string WindowsCommandLine(const std::vector<std::string>& words);

}  // namespace cepack
