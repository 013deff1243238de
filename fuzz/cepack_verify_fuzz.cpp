// `cepack verify` over an arbitrary file: whatever the bytes, it must answer
// with "nothing wrong" or "a problem" (exit status 0 or 1), reading only
// inside the file and in bounded time and memory.
#include "commands.h"
#include "support/args.h"
#include "support/report.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // The report lines go nowhere; crashes and sanitizer reports use stderr.
    if (!freopen("/dev/null", "w", stdout)) abort();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string path = WriteScratchFile("setup.exe", data, size);
    // Half the runs print the summary too, which adds up sizes and ratios.
    static char quiet[] = "--quiet";
    char* argv[] = {path.data(), quiet, nullptr};
    const int argc = size > 0 && (data[0] & 1) ? 2 : 1;
    static const cepack::CommandSpec* verify = cepack::FindCommand("verify");
    FUZZ_CHECK(verify != nullptr);
    int status = cepack::RunCommand(*verify, argc, argv, "cepack");
    FUZZ_CHECK(status == cepack::kExitOk || status == cepack::kExitBadInput);
    return 0;
}
