// The PE headers read just far enough to find the sections: the identity
// section by name, and the end of the image as the furthest section data.
#include "image/stub_identity_reader.h"

#include <cstring>

#include "common/pe_header.h"
#include "payload/archive.h"

namespace cepack {

namespace {

// The offset is checked first so that the remaining length cannot be negative. In a file of 100
// bytes, 16 bytes at offset 90 are refused, as only 10 remain.
bool ReadAt(PayloadFile* file, int64_t length, int64_t offset, uint8_t* buffer, uint32_t size) {
    if (offset < 0 || offset > length || uint64_t(size) > uint64_t(length - offset)) return false;
    return PayloadFileSeek(file, offset) && PayloadFileRead(file, buffer, size) == size;
}

// The section table; false for a file that is not a PE image.
bool ReadSections(PayloadFile* file, int64_t length, PeSection* sections, uint32_t* count) {
    uint8_t dos[pe::kDosHeaderSize], head[pe::kOptionalHeaderAt];
    uint32_t signatureAt = 0;
    PeFileHeader header;
    if (!ReadAt(file, length, 0, dos, sizeof dos) || !PeReadDosHeader(dos, &signatureAt)) return false;
    if (!ReadAt(file, length, signatureAt, head, sizeof head) || !PeReadFileHeader(head, &header))
        return false;
    // The callers' arrays hold `kMaxSections` entries, so a larger count is refused before
    // anything is stored.
    if (header.sectionCount > pe::kMaxSections) return false;
    // The table follows the optional header, whose size differs between PE32 and PE32+ and is
    // therefore taken from the file header.
    int64_t table = int64_t(signatureAt) + pe::kOptionalHeaderAt + header.optionalHeaderSize;
    for (uint32_t i = 0; i < header.sectionCount; ++i) {
        uint8_t h[pe::kSectionHeaderSize];
        if (!ReadAt(file, length, table + int64_t(i) * pe::kSectionHeaderSize, h, sizeof h)) return false;
        sections[i] = PeReadSection(h);
    }
    *count = header.sectionCount;
    return true;
}

// The first section of the right name decides: if its record is too short or does not parse, the
// search ends with false and no later section is tried.
bool IdentityFromSections(PayloadFile* file, int64_t length, const PeSection* sections, uint32_t count,
                          StubIdentity* identity) {
    for (uint32_t i = 0; i < count; ++i) {
        if (std::strcmp(sections[i].name, stubid::kSectionName) != 0) continue;
        // Without this a short section would let the record run on into whatever data follows it
        // in the file.
        if (sections[i].rawSize < stubid::kRecordSize) return false;
        uint8_t record[stubid::kRecordSize];
        return ReadAt(file, length, sections[i].rawOffset, record, sizeof record) &&
               StubIdentityParse(record, identity);
    }
    return false;
}

}  // namespace

// Gives only a yes or no; InspectStub takes the same steps but tells the reasons for a no apart.
bool ReadStubIdentity(PayloadFile* file, StubIdentity* identity) {
    int64_t length = PayloadFileLength(file);
    PeSection sections[pe::kMaxSections];
    uint32_t count = 0;
    return length >= 0 && ReadSections(file, length, sections, &count) &&
           IdentityFromSections(file, length, sections, count, identity);
}

// Each test relies on the one before it: a length, then a section table, then the identity record,
// then the end of the image. On an early return the remaining facts keep their initial values.
StubKind InspectStub(PayloadFile* file, StubFacts* facts) {
    *facts = StubFacts{};
    int64_t length = PayloadFileLength(file);
    if (length < 0) return facts->kind = StubKind::Unreadable;
    PeSection sections[pe::kMaxSections];
    uint32_t count = 0;
    if (!ReadSections(file, length, sections, &count)) return facts->kind = StubKind::NotAProgram;
    if (!IdentityFromSections(file, length, sections, count, &facts->identity))
        return facts->kind = StubKind::OtherProgram;
    for (uint32_t i = 0; i < count; ++i) {
        // Added in 64 bits, as offset and size are 32-bit values whose sum could wrap. Sections
        // without data in the file, such as uninitialised data, are skipped because their offset
        // marks no end.
        int64_t end = int64_t(sections[i].rawOffset) + sections[i].rawSize;
        if (sections[i].rawSize && end > facts->imageEnd) facts->imageEnd = end;
    }
    // With an image ending at 50000, data ending at 50000 makes a stub, and data ending at 90000
    // makes a built setup with 40000 bytes after its image. A data end before the image's end
    // counts as nothing following.
    int64_t dataEnd = ArchiveFindEnd(file, length);
    facts->bytesAfterImage = dataEnd > facts->imageEnd ? dataEnd - facts->imageEnd : 0;
    return facts->kind = facts->bytesAfterImage ? StubKind::BuiltSetup : StubKind::Stub;
}

}  // namespace cepack

namespace cepack {

// Turns the kind into a message worded to follow the file's name. The payload format is compared
// last, so a built setup is reported as such even when its format differs too.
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
    // Only `StubKind::Stub` leaves the switch without returning, so the identity is valid here.
    // The formats must be equal: an older and a newer one are both refused.
    if (facts.identity.payloadFormat != stubid::kPayloadFormat)
        return "a setup program of this project (version " + std::string(facts.identity.projectVersion) +
               ") that reads payload format " + std::to_string(facts.identity.payloadFormat) +
               "; this cepack writes format " + std::to_string(stubid::kPayloadFormat);
    return "";
}

}  // namespace cepack
