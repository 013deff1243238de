// Asks the platform for the PE checksum of each file named on the command
// line and prints one line per file:  <header field> <computed>  in hex,
// from imagehlp's MapFileAndCheckSumA, which sums a whole file the way
// CheckSumMappedFile does. The function is looked up at run time, so the
// probe needs no import library.
#include <windows.h>

#include <cstdio>

namespace {

// DWORD MapFileAndCheckSumA(PCSTR Filename, PDWORD HeaderSum, PDWORD CheckSum);
// 0 (CHECKSUM_SUCCESS) when the file was read.
using MapFileAndCheckSumFn = DWORD(WINAPI*)(const char*, DWORD*, DWORD*);

}  // namespace

int main(int argc, char** argv) {
    HMODULE imagehlp = LoadLibraryA("imagehlp.dll");
    auto sum = imagehlp ? reinterpret_cast<MapFileAndCheckSumFn>(
                              reinterpret_cast<void*>(GetProcAddress(imagehlp, "MapFileAndCheckSumA")))
                        : nullptr;
    if (!sum) {
        printf("no MapFileAndCheckSumA\n");
        return 2;
    }
    for (int i = 1; i < argc; ++i) {
        DWORD header = 0, computed = 0;
        if (sum(argv[i], &header, &computed) != 0) {
            printf("unreadable %s\n", argv[i]);
            return 1;
        }
        printf("%08lx %08lx\n", static_cast<unsigned long>(header), static_cast<unsigned long>(computed));
    }
    return 0;
}
