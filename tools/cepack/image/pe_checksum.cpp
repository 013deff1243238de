// The whole-file PE checksum (see pe_checksum.h).
#include "image/pe_checksum.h"

#include "common/byte_order.h"
#include "common/pe_header.h"

namespace cepack {

PeChecksumRun PeChecksumStart(uint64_t fieldAt) { return PeChecksumRun{fieldAt, 0, 0}; }

void PeChecksumAdd(PeChecksumRun* run, const uint8_t* bytes, size_t length) {
    // Adding every word's low and high byte into one wide total and folding
    // once at the end gives the same 16-bit ones' complement sum as folding
    // after each word; 64 bits hold the total of any file under 2^48 bytes.
    uint64_t total = run->total, position = run->position;
    const uint64_t fieldAt = run->fieldAt;
    for (size_t i = 0; i < length; ++i, ++position) {
        if (position - fieldAt < 4) continue;  // the field itself counts as zero
        total += uint64_t(bytes[i]) << ((position & 1) * 8);
    }
    run->total = total;
    run->position = position;
}

uint32_t PeChecksumValue(const PeChecksumRun& run) {
    uint64_t sum = run.total;
    while (sum > 0xFFFF) sum = (sum & 0xFFFF) + (sum >> 16);
    return uint32_t(sum + run.position);
}

uint32_t PeChecksumOf(const std::vector<uint8_t>& file, uint64_t fieldAt) {
    PeChecksumRun run = PeChecksumStart(fieldAt);
    PeChecksumAdd(&run, file.data(), file.size());
    return PeChecksumValue(run);
}

bool PeChecksumFieldAt(PayloadFile* file, uint64_t* fieldAt) {
    const int64_t length = PayloadFileLength(file);
    uint8_t dos[pe::kDosHeaderSize];
    uint32_t signatureAt = 0;
    if (length < int64_t(sizeof dos) || !PayloadFileSeek(file, 0) ||
        PayloadFileRead(file, dos, sizeof dos) != sizeof dos || !PeReadDosHeader(dos, &signatureAt))
        return false;
    // The signature, the file header and the optional header up to the field.
    uint8_t header[pe::kOptionalHeaderAt + pe::kChecksumAt + 4];
    PeFileHeader fileHeader;
    PeOptionalLayout layout;
    if (uint64_t(signatureAt) + sizeof header > uint64_t(length) || !PayloadFileSeek(file, signatureAt) ||
        PayloadFileRead(file, header, sizeof header) != sizeof header ||
        !PeReadFileHeader(header, &fileHeader) || fileHeader.optionalHeaderSize < pe::kChecksumAt + 4 ||
        !PeReadOptionalKind(header + pe::kOptionalHeaderAt, &layout))
        return false;
    *fieldAt = uint64_t(signatureAt) + pe::kOptionalHeaderAt + pe::kChecksumAt;
    return true;
}

bool PeChecksumOfFile(PayloadFile* file, uint64_t length, uint64_t fieldAt, uint32_t* checksum) {
    if (!PayloadFileSeek(file, 0)) return false;
    PeChecksumRun run = PeChecksumStart(fieldAt);
    static thread_local uint8_t buffer[1 << 16];
    uint64_t left = length;
    while (left > 0) {
        const uint32_t want = left < sizeof buffer ? uint32_t(left) : uint32_t(sizeof buffer);
        if (PayloadFileRead(file, buffer, want) != want) return false;
        PeChecksumAdd(&run, buffer, want);
        left -= want;
    }
    *checksum = PeChecksumValue(run);
    return true;
}

std::string PeWriteFileChecksum(PayloadFile* file) {
    uint64_t fieldAt = 0;
    if (!PeChecksumFieldAt(file, &fieldAt)) return "";  // no field to write
    const int64_t length = PayloadFileLength(file);
    uint32_t checksum = 0;
    if (length < 0 || !PeChecksumOfFile(file, uint64_t(length), fieldAt, &checksum))
        return "cannot be read back for its checksum";
    uint8_t field[4];
    WriteLe32(field, checksum);
    if (!PayloadFileSeek(file, int64_t(fieldAt)) || !PayloadFileWrite(file, field, sizeof field))
        return "cannot be written";
    return "";
}

}  // namespace cepack
