// The setup program as a file: the stub read, branded and written to a
// temporary file for the build, and the program image at the start of a
// built setup read back for verify.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "image/branding.h"
#include "image/pe_resources.h"
#include "payload/payload_file.h"

namespace cepack {

// The build's step: `*stub` (open, `*stubLength` bytes) is read, branded
// and written to a temporary file beside `outPath`, which replaces it in
// `*stub` and `*stubLength`; `*brandedPath` names that file, for the caller
// to remove when the output is written, and `*resources` holds what the
// branded program carries (empty for a stand-in without resources).
// Returns kExitOk or the exit code of the reported failure, with `*stub`
// then closed and null.
int BrandStubFile(const BrandingInputs& inputs, const std::string& outPath, const std::string& stubPath,
                  PayloadFile** stub, int64_t* stubLength, std::string* brandedPath,
                  std::vector<Resource>* resources);

// The program image at the start of a setup file: its headers and sections,
// without the payload. False when it cannot be read.
bool ReadProgramImage(const std::string& path, std::vector<uint8_t>* image);

}  // namespace cepack
