// The setup program's own icon (src/ui/setup.ico), which a build without
// Setup.ico leaves in the setup: verify and build tell it from the
// publisher's.
#pragma once
#include <cstdint>
#include <vector>

namespace cepack {

const std::vector<uint8_t>& ProjectIcon();

}  // namespace cepack
