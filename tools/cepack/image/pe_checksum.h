// The PE checksum, as the platform's CheckSumMappedFile computes it over a
// whole file: the file read as little-endian 16-bit words (a last odd byte
// as a word of its own), the four bytes of the optional header's CheckSum
// field counted as zero, added with end-around carry into 16 bits, plus the
// file's length in bytes. Every byte of the file counts: headers, sections,
// whatever follows them (a setup's payload) and a signer's certificate
// table. A signer recomputes the field after it appends its table, and the
// field lies outside what an Authenticode signature covers.
//
// Windows checks the field only for drivers and a few system files, but
// independent readers (pefile's verify_checksum, signing tools) compare it,
// and a field that covers only the image says the file was changed after it
// was linked.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "payload/payload_file.h"

namespace cepack {

// A checksum taken over a file read front to back, in pieces of any size.
struct PeChecksumRun {
    uint64_t fieldAt;   // the file offset of the CheckSum field
    uint64_t position;  // bytes added so far
    uint64_t total;     // low bytes and high bytes of each word, added up; folded at the end
};
PeChecksumRun PeChecksumStart(uint64_t fieldAt);
void PeChecksumAdd(PeChecksumRun* run, const uint8_t* bytes, size_t length);
// The value the field should hold for the bytes added so far.
uint32_t PeChecksumValue(const PeChecksumRun& run);

// The checksum of a file held in memory whose field lies at `fieldAt`.
uint32_t PeChecksumOf(const std::vector<uint8_t>& file, uint64_t fieldAt);

// Where the CheckSum field lies in the PE file `file`, read from its
// headers. False when it is no PE program or the field lies past its end.
bool PeChecksumFieldAt(PayloadFile* file, uint64_t* fieldAt);

// The checksum of the open file (`length` bytes), read from its start.
// False when it cannot be read whole.
bool PeChecksumOfFile(PayloadFile* file, uint64_t length, uint64_t fieldAt, uint32_t* checksum);

// Reads the open file (opened for reading and writing) from its start and
// writes its checksum into its field; a file without an optional header
// that holds the field is left as it is. Returns "" or what went wrong.
std::string PeWriteFileChecksum(PayloadFile* file);

}  // namespace cepack
