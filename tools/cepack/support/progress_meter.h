// The terminal progress meter: percentages on stderr while a terminal
// watches; silent otherwise or when --quiet is given.
#pragma once
#include <cstdint>
#include <string>

#include "payload/byte_stream.h"

namespace cepack {

struct ProgressMeter {
    bool enabled;
    std::string label;
    uint32_t last;
};
void ProgressMeterStart(ProgressMeter* meter, const std::string& label);
ProgressCallback ProgressMeterCallback(ProgressMeter* meter);
void ProgressMeterEnd(ProgressMeter* meter);

}  // namespace cepack
