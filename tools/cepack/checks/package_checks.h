// The checks that verify applies to a setup program and build applies to a
// package folder before it writes: what the setup will read from the
// payload, judged as the setup reads it.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "checks/findings.h"
#include "package/settings.h"

namespace cepack {

// One entry as the checks see it.
struct PackageItem {
    std::string name;
    uint64_t storedSize;   // bytes in the archive (for a folder: the file's size)
    uint64_t decodedSize;  // what the setup writes
};

// The most of Setup.ini and of Setup.bmp that build and verify read into a
// PackageContent; a larger Setup.ini is refused, a larger Setup.bmp counts as
// unreadable.
constexpr uint64_t kIniLimit = 1u << 20;
constexpr uint64_t kBitmapLimit = 64u << 20;

struct PackageContent {
    std::vector<PackageItem> items;  // sound entries, in directory order
    bool haveIni = false;
    std::string iniText;  // Setup.ini as the setup writes it
    bool haveBitmap = false;
    bool bitmapReadable = false;  // the decoded bytes are in `bitmap`
    std::vector<uint8_t> bitmap;
};

// Names: 1 to 31 characters, plain, no two equal without regard to case.
void CheckEntryNames(const std::vector<std::string>& names, std::vector<Finding>* findings);

// Everything that follows from Setup.ini, the logo and the entry list. A
// finding that comes from a line of Setup.ini carries its number; one
// mistake gives one finding (a missing or misspelled [AppInfo] is reported
// once, not once per value that then takes its default).
PackageSettings CheckPackageContent(const PackageContent& content, std::vector<Finding>* findings);

// The nearest of `candidates` to `word` (letter case ignored) when it is
// near enough to be a misspelling of it (one to three letters wrong, added,
// missing or swapped, by its length), or "".
std::string NearestName(const std::string& word, const std::vector<std::string>& candidates);

// The reason a Setup.bmp cannot be shown as the setup reads it, or "".
std::string SetupBitmapProblem(const std::vector<uint8_t>& file);

// Entries whose compressed stream is at least kShrinkWarnPercent percent of
// their size: compressing them gained nothing and only costs the setup time.
// A warning for each, with the figures and what to do about it. Stored
// entries (Setup.ini) and entries under kShrinkWarnFloor bytes, where the
// stream's own header is what keeps them from shrinking, are passed over.
constexpr uint64_t kShrinkWarnPercent = 98;
constexpr uint64_t kShrinkWarnFloor = 64u << 10;
void CheckEntriesShrink(const std::vector<PackageItem>& items, std::vector<Finding>* findings);

}  // namespace cepack
