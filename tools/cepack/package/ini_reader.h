// A reader of INI text that answers as GetPrivateProfileStringA and
// GetPrivateProfileIntA answer the setup program, checked line by line
// against those calls under Wine:
//  - lines end at CR, LF or CR LF; blanks (space, tab, CR, LF, VT, FF and
//    the DOS end-of-file mark 0x1A) around a line are dropped;
//  - a line that starts with '[' and holds a ']' opens the section named by
//    the text between the '[' and the last ']', blanks dropped; a '[' line
//    with no ']' opens nothing: it is read as a key line of the section
//    before it;
//  - a line that starts with ';' is a comment; any other line is a key: the
//    text before the first '=' (blanks dropped), the value after it (blanks
//    dropped); a line without '=' is a key with no value, which answers as
//    a missing key;
//  - section and key names compare without regard to case; only the first
//    section of a name is read, and in it only the first key of a name;
//  - a value read loses one pair of enclosing double or single quotes;
//  - an integer is read from the value as the platform's string-to-integer
//    rule reads it (blanks, a sign, then "0x", "0o" or "0b" for base 16, 8
//    or 2, digits up to the first other character, wrapping at 32 bits); an
//    empty value answers as a missing key.
// Every section and key keeps its line number, for findings.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

struct IniEntry {
    std::string key;
    bool hasValue;      // the line held an '='
    std::string value;  // as written, blanks dropped, quotes kept
    uint32_t line;      // 1-based
};

struct IniSection {
    std::string name;
    bool hasHeader;  // false for the lines before the first section header
    uint32_t line;   // the header's line; 0 without one
    std::vector<IniEntry> entries;
};

struct IniDocument {
    std::vector<IniSection> sections;       // sections[0]: the lines before any header
    std::vector<uint32_t> unclosedHeaders;  // lines that start with '[' and hold no ']'
};

IniDocument IniParse(const std::string& text);

// Names compared as the profile calls compare them (ASCII letters without
// regard to case).
bool IniNamesEqual(const std::string& a, const char* b);

// The first section of that name, or null.
const IniSection* IniFindSection(const IniDocument& doc, const char* name);
// The first entry of that key in the section, or null.
const IniEntry* IniFindEntry(const IniSection& section, const char* key);
// The value as the setup receives it: one pair of enclosing quotes removed.
std::string IniValueAsRead(const IniEntry& entry);

// The line of the entry the setup reads for section/key, or 0.
uint32_t IniLineOf(const IniDocument& doc, const char* section, const char* key);

// The integer the platform reads from a value (see above); false when the
// value is empty, in which case the caller's default applies. `plain` (may
// be null) tells whether the value was a decimal number and nothing else.
bool IniParseInt(const std::string& value, int32_t* result, bool* plain);

bool IniHasSection(const std::string& text, const char* section);

// The key's whole value as read (no length limit); false when the section
// or the key is missing, or the key has no '='.
bool IniFindValue(const std::string& text, const char* section, const char* key, std::string* value);

// What the setup reads into a field of `capacity` bytes: the value, or the
// default when the key is missing, cut to capacity - 1 characters.
std::string IniReadString(const std::string& text, const char* section, const char* key,
                          const std::string& fallback, uint32_t capacity);

// The value read as an integer, or `fallback` when the key is missing or its
// value empty. `plain` (may be null) tells whether the value was a decimal
// number and nothing else (true when the fallback is taken).
int32_t IniReadInt(const std::string& text, const char* section, const char* key, int32_t fallback,
                   bool* plain);

// Splits a comma-separated list, each item trimmed; empty items dropped.
std::vector<std::string> IniSplitList(const std::string& value);
