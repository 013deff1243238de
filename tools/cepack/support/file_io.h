// Whole files in and out: a file read at once, an output that appears under
// its name only when it is whole, and the byte streams over a PayloadFile
// that the codec reads and writes.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "payload/byte_stream.h"
#include "payload/payload_file.h"

namespace cepack {

// Reads a whole file of at most `limit` bytes. False when it cannot be read
// or is larger.
bool ReadWholeFile(const std::string& path, std::vector<uint8_t>* bytes, uint64_t limit);

// An output written under a temporary name beside its final one and renamed
// at the end, so that a failure never leaves a partial file behind.
// The temporary file is made exclusively (support/tempfile.h).
struct PendingOutput {
    std::string finalPath;
    std::string tempPath;
    PayloadFile* file = nullptr;
    std::string reason;  // why PendingOutputCreate failed: "is a folder", ...
};
bool PendingOutputCreate(PendingOutput* output, const std::string& finalPath);
// Closes and renames; false (and nothing left behind) when either fails.
bool PendingOutputCommit(PendingOutput* output);
// Closes and removes the temporary file.
void PendingOutputAbandon(PendingOutput* output);

// Reads from a PayloadFile's position to its end.
struct FileSource {
    PayloadFile* file;
    bool failed;
};
ByteSource FileByteSource(FileSource* state);

// Writes to a PayloadFile, counting bytes.
struct FileSink {
    PayloadFile* file;
    uint64_t written;
    bool failed;
};
ByteSink FileByteSink(FileSink* state);

}  // namespace cepack
