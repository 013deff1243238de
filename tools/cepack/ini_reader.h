// A small reader of INI text that answers as GetPrivateProfileStringA and
// GetPrivateProfileIntA answer the setup program: section and key names
// compared without regard to case, the first occurrence wins, blanks around
// the key and the value dropped, one pair of enclosing quotes removed, lines
// that start with ';' ignored.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

bool IniHasSection(const std::string& text, const char* section);

// The key's whole value (no length limit); false when the section or the
// key is missing.
bool IniFindValue(const std::string& text, const char* section, const char* key,
                  std::string* value);

// What the setup reads into a field of `capacity` bytes: the value, or the
// default when the key is missing, cut to capacity - 1 characters.
std::string IniReadString(const std::string& text, const char* section, const char* key,
                          const std::string& fallback, uint32_t capacity);

// The value read as a decimal integer (an optional sign, then digits; 0 when
// there are none), or `fallback` when the key is missing. `numeric` (may be
// null) tells whether the value was a number and nothing else.
int32_t IniReadInt(const std::string& text, const char* section, const char* key,
                   int32_t fallback, bool* numeric);

// Splits a comma-separated list, each item trimmed; empty items dropped.
std::vector<std::string> IniSplitList(const std::string& value);
