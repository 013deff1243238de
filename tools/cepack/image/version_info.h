// The setup program's version information (the VS_VERSION_INFO resource
// its Properties show), made from the package's name and version and the
// publisher's texts.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace cepack {

// The values, in the package's code page `codePage`.
struct VersionValues {
    std::string companyName, legalCopyright, productName, version, originalFilename;
    uint32_t codePage;
};

// The resource's bytes: the fixed part (the numbers of `version`, no date,
// so that the same package gives the same bytes) and one string table in
// US English and the package's code page.
std::vector<uint8_t> VersionResource(const VersionValues& values);

// The numeric version for the version information: up to four numbers of at
// most 65535 separated by dots at the start of `version` ("2.1 beta" gives
// 2.1.0.0); 0.0.0.0 when it does not start with one.
void ParseVersionNumbers(const std::string& version, uint16_t numbers[4]);

}  // namespace cepack
