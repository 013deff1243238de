// The PE headers read just far enough to find the sections: the identity
// section by name, and the end of the image as the furthest section data.
#include "stub_identity_reader.h"

#include <cstring>

#include "common/byte_order.h"
#include "payload/archive.h"

namespace cepack {

namespace {

// InspectStub and ReadStubIdentity start the same way: ReadSections walks the headers into an
// array on the caller's stack, and IdentityFromSections then looks there for the record.
// ReadStubIdentity stops at that point, while InspectStub goes on to measure how far the data runs
// past the sections. StubProblem turns its result into a message, with an empty string for no
// objection. Header and record reads go through ReadAt, which tests the range against the file
// length taken once at the start.
constexpr uint32_t kPeOffsetField = 0x3C;
constexpr uint32_t kCoffHeaderSize = 20;
constexpr uint32_t kSectionHeaderSize = 40;
constexpr uint32_t kMaxSections = 96;  // the Windows loader's own limit

// A name that fills all eight bytes in the header has no terminator, so the ninth byte holds one
// for strcmp.
struct Section {
    char name[9];
    uint32_t rawSize;
    uint32_t rawOffset;
};

// The offset is tested first, so that length - offset cannot be negative when it turns unsigned.
// Comparing with the remainder avoids a sum that could overflow: with length 100 and offset 96, a
// size of 8 exceeds the 4 bytes left and is refused.
bool ReadAt(PayloadFile* file, int64_t length, int64_t offset, uint8_t* buffer, uint32_t size) {
    if (offset < 0 || offset > length || uint64_t(size) > uint64_t(length - offset)) return false;
    return PayloadFileSeek(file, offset) && PayloadFileRead(file, buffer, size) == size;
}

// The section table; false for a file that is not a PE image.
bool ReadSections(PayloadFile* file, int64_t length, Section* sections, uint32_t* count) {
    uint8_t dos[2], field[4], coff[4 + kCoffHeaderSize];
    if (!ReadAt(file, length, 0, dos, 2) || dos[0] != 'M' || dos[1] != 'Z') return false;
    if (!ReadAt(file, length, kPeOffsetField, field, 4)) return false;
    int64_t pe = ReadLe32(field);
    if (!ReadAt(file, length, pe, coff, sizeof coff) || std::memcmp(coff, "PE\0\0", 4) != 0) return false;
    uint32_t n = ReadLe16(coff + 4 + 2);
    uint32_t optionalSize = ReadLe16(coff + 4 + 16);
    // The callers' arrays hold kMaxSections entries, so this must come before the loop that fills
    // them.
    if (n > kMaxSections) return false;
    // The optional header's size differs between images, so it is taken from the file: pe 128 and
    // optionalSize 224 put the table at 128 + 4 + 20 + 224 = 376.
    int64_t table = pe + 4 + kCoffHeaderSize + optionalSize;
    for (uint32_t i = 0; i < n; ++i) {
        uint8_t h[kSectionHeaderSize];
        if (!ReadAt(file, length, table + int64_t(i) * kSectionHeaderSize, h, sizeof h)) return false;
        std::memcpy(sections[i].name, h, 8);
        sections[i].name[8] = '\0';
        sections[i].rawSize = ReadLe32(h + 16);
        sections[i].rawOffset = ReadLe32(h + 20);
    }
    *count = n;
    return true;
}

bool IdentityFromSections(PayloadFile* file, int64_t length, const Section* sections, uint32_t count,
                          StubIdentity* identity) {
    for (uint32_t i = 0; i < count; ++i) {
        // The first section of this name decides; if its record is too short or does not parse, no
        // later one is tried.
        if (std::strcmp(sections[i].name, stubid::kSectionName) != 0) continue;
        if (sections[i].rawSize < stubid::kRecordSize) return false;
        uint8_t record[stubid::kRecordSize];
        return ReadAt(file, length, sections[i].rawOffset, record, sizeof record) &&
               StubIdentityParse(record, identity);
    }
    return false;
}

}  // namespace

bool ReadStubIdentity(PayloadFile* file, StubIdentity* identity) {
    int64_t length = PayloadFileLength(file);
    Section sections[kMaxSections];
    uint32_t count = 0;
    return length >= 0 && ReadSections(file, length, sections, &count) &&
           IdentityFromSections(file, length, sections, count, identity);
}

// The facts are reset first, so nothing from an earlier file remains. imageEnd and bytesAfterImage
// are worked out only for Stub and BuiltSetup.
StubKind InspectStub(PayloadFile* file, StubFacts* facts) {
    *facts = StubFacts{};
    int64_t length = PayloadFileLength(file);
    if (length < 0) return facts->kind = StubKind::Unreadable;
    Section sections[kMaxSections];
    uint32_t count = 0;
    if (!ReadSections(file, length, sections, &count)) return facts->kind = StubKind::NotAProgram;
    if (!IdentityFromSections(file, length, sections, count, &facts->identity))
        return facts->kind = StubKind::OtherProgram;
    for (uint32_t i = 0; i < count; ++i) {
        // Two 32-bit fields can add up to more than 32 bits hold, hence the 64-bit sum.
        int64_t end = int64_t(sections[i].rawOffset) + sections[i].rawSize;
        // A section without raw data takes no room in the file, so its offset must not move the
        // end.
        if (sections[i].rawSize && end > facts->imageEnd) facts->imageEnd = end;
    }
    int64_t dataEnd = ArchiveFindEnd(file, length);
    // An end at or before the image's counts as nothing appended. With imageEnd 5000, a dataEnd of
    // 5300 gives 300 and so BuiltSetup.
    facts->bytesAfterImage = dataEnd > facts->imageEnd ? dataEnd - facts->imageEnd : 0;
    return facts->kind = facts->bytesAfterImage ? StubKind::BuiltSetup : StubKind::Stub;
}

}  // namespace cepack

namespace cepack {

std::string StubProblem(PayloadFile* file) {
    StubFacts facts;
    switch (InspectStub(file, &facts)) {
        case StubKind::Unreadable:
            return "cannot be read";
        case StubKind::NotAProgram:
            return "not a Windows program; --stub takes the setup.exe of this project";
        case StubKind::OtherProgram:
            return "a Windows program, but not a setup program of this project (it carries no stub identity)";
        case StubKind::BuiltSetup:
            return "a setup program that already carries " + std::to_string(facts.bytesAfterImage) +
                   " bytes after its image (a built setup?): its old payload would be packed along; "
                   "give the setup.exe of this project as built";
        case StubKind::Stub:
            break;
    }
    // Only a bare stub gets this far, so its identity has been parsed and the message can name its
    // version.
    if (facts.identity.payloadFormat != stubid::kPayloadFormat)
        return "a setup program of this project (version " + std::string(facts.identity.projectVersion) +
               ") that reads payload format " + std::to_string(facts.identity.payloadFormat) +
               "; this cepack writes format " + std::to_string(stubid::kPayloadFormat);
    return "";
}

}  // namespace cepack
