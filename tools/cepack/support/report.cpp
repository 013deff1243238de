// The tool's one-line reports, every text through Printable.
#include "support/report.h"

#include <cstdio>

#include "support/escape.h"

namespace cepack {

int Fail(const std::string& subject, const std::string& what) {
    // The strings Printable returns live until the whole call ends, so their c_str() pointers hold
    // while fprintf runs.
    fprintf(stderr, "cepack: %s: %s\n", Printable(subject).c_str(), Printable(what).c_str());
    return kExitBadInput;
}

int UsageError(const char* command, const std::string& what) {
    fprintf(stderr, "cepack %s: %s (see 'cepack help %s')\n", command, Printable(what).c_str(), command);
    return kExitUsage;
}

// Returns no exit code, unlike the two above: the caller carries on after a warning.
void Warn(const std::string& subject, const std::string& what) {
    fprintf(stderr, "%s: warning: %s\n", Printable(subject).c_str(), Printable(what).c_str());
}

}  // namespace cepack
