// Finding and reading the stub identity record in an image.
#include "setup/stub_identity.h"

#include <cstring>

#include "common/byte_order.h"

// Checks the magic and looks for a NUL in the version field before it writes anything, so a false
// return leaves `identity` untouched and a copied version is always terminated.
bool StubIdentityParse(const uint8_t* record, StubIdentity* identity) {
    if (std::memcmp(record, stubid::kMagic, stubid::kMagicSize) != 0) return false;
    const uint8_t* version = record + 24;
    if (!std::memchr(version, 0, stubid::kVersionFieldSize)) return false;
    identity->recordVersion = ReadLe32(record + 16);
    identity->payloadFormat = ReadLe32(record + 20);
    std::memcpy(identity->projectVersion, version, stubid::kVersionFieldSize);
    return true;
}
