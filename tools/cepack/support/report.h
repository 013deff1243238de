// How the packing tool ends and tells why: its exit codes and its one-line
// reports on stderr.
#pragma once
#include <string>

namespace cepack {

constexpr int kExitOk = 0;
constexpr int kExitBadInput = 1;
constexpr int kExitUsage = 2;

// "cepack: <subject>: <what>" on stderr; returns kExitBadInput. These three
// print their texts through Printable (support/escape.h): pass them raw.
int Fail(const std::string& subject, const std::string& what);
// "cepack <command>: <what>" and a pointer to --help on stderr; returns kExitUsage.
int UsageError(const char* command, const std::string& what);
// "<subject>: warning: <what>" on stderr, in the form of a finding, for a
// warning about the tool's own inputs (the stub) rather than the package.
void Warn(const std::string& subject, const std::string& what);

}  // namespace cepack
