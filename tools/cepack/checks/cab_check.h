// CAB files checked for what they are: a Microsoft cabinet whose header,
// folders, file records and data blocks fit the file, that holds files, and
// whose Windows CE setup header (the "*.000" file the device's installer
// reads first) declares a processor that agrees with the suffix of the
// entry's name ("Demo.arm.CAB": arm).
//
// The cabinet layout is read by this file; MSZIP data (the compression CE
// cabinets use when they use any) is inflated with zlib, which the native
// and the MinGW build both link. LZX and Quantum folders are not decoded:
// their CE header is reported as not checked.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "checks/package_checks.h"

namespace cepack {

// The most of a CAB file build and verify read to check it; a larger one is
// checked no further than its size.
constexpr uint64_t kCabLimit = 256u << 20;

// True for an entry name that ends in ".CAB", letter case ignored.
bool IsCabName(const std::string& entryName);

// The processor a CE setup header declares, as a family name: "mips",
// "sh3", "sh4", "arm", "x86", "any" (0), or "" for a value not known here.
const char* ProcessorFamily(uint32_t processor);

// The CAB suffix of an entry name: the text between its last two dots
// ("Demo.arm.CAB" -> "arm"), or "".
std::string CabSuffixOf(const std::string& entryName);

// Findings for the CAB entry `entryName` with the content `bytes`: a CAB
// that cannot be opened or whose processor disagrees with its suffix is a
// problem, one without a CE setup header a warning.
void CheckCabinet(const std::string& entryName, const std::vector<uint8_t>& bytes,
                  std::vector<Finding>* findings);

}  // namespace cepack
