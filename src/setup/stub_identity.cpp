// Finding and reading the stub identity record in an image.
#include "setup/stub_identity.h"

#include <cstring>

bool StubIdentityParse(const uint8_t* record, StubIdentity* identity) {
    if (std::memcmp(record, stubid::kMagic, stubid::kMagicSize) != 0) return false;
    const uint8_t* version = record + 24;
    if (!std::memchr(version, 0, stubid::kVersionFieldSize)) return false;
    auto le32 = [](const uint8_t* p) {
        return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
    };
    identity->recordVersion = le32(record + 16);
    identity->payloadFormat = le32(record + 20);
    std::memcpy(identity->projectVersion, version, stubid::kVersionFieldSize);
    return true;
}
