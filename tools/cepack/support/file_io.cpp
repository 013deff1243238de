// Whole files and pending outputs over the payload file layer.
#include "support/file_io.h"

#include "support/paths.h"
#include "support/tempfile.h"

namespace cepack {

bool ReadWholeFile(const std::string& path, std::vector<uint8_t>* bytes, uint64_t limit) {
    PayloadFile* f = PayloadFileOpenRead(path.c_str());
    if (!f) return false;
    int64_t length = PayloadFileLength(f);
    // A negative length must fail before the cast, which would turn it into a huge number. The
    // check also comes before the vector is sized, so a file over `limit` costs no memory and
    // leaves *bytes as it was.
    bool ok = length >= 0 && uint64_t(length) <= limit;
    if (ok) {
        bytes->assign(size_t(length), 0);
        // An empty file succeeds without a read. Otherwise a short read is a failure, though
        // *bytes then keeps its new size.
        ok = length == 0 || PayloadFileRead(f, bytes->data(), uint32_t(length)) == uint32_t(length);
    }
    PayloadFileClose(f);
    return ok;
}

bool PendingOutputCreate(PendingOutput* output, const std::string& finalPath) {
    output->finalPath = finalPath;
    output->tempPath.clear();
    output->file = nullptr;
    // Caught here because the temporary file beside a folder could well be created, and the error
    // would then show only at the final rename.
    if (KindOfPath(finalPath) == PathKind::Folder) {
        output->reason = "is a folder (name the file to write)";
        return false;
    }
    std::string tempPath, reason;
    output->file = TempFileCreate(finalPath, "part", &tempPath, &reason);
    if (!output->file) {
        output->reason = "cannot be created: " + WhyNotCreated(finalPath, reason);
        return false;
    }
    // Set only once the file exists, so after a failed create PendingOutputAbandon finds an empty
    // path and removes nothing.
    output->tempPath = tempPath;
    return true;
}

bool PendingOutputCommit(PendingOutput* output) {
    // The file is closed before its name changes, and a failed close skips the rename.
    bool ok = output->file && PayloadFileClose(output->file);
    output->file = nullptr;
    if (ok) ok = TempFileRename(output->tempPath, output->finalPath);
    if (!ok) TempFileRemove(output->tempPath);
    return ok;
}

void PendingOutputAbandon(PendingOutput* output) {
    if (output->file) PayloadFileClose(output->file);
    output->file = nullptr;
    if (!output->tempPath.empty()) TempFileRemove(output->tempPath);
}

static uint32_t FileSourceRead(void* context, uint8_t* buffer, uint32_t capacity) {
    auto* s = static_cast<FileSource*>(context);
    return PayloadFileRead(s->file, buffer, capacity);
}

ByteSource FileByteSource(FileSource* state) { return ByteSource{FileSourceRead, state}; }

static bool FileSinkWrite(void* context, const uint8_t* data, uint32_t length) {
    auto* s = static_cast<FileSink*>(context);
    // Failure is sticky: after one failed write later ones are refused untried, and `written`
    // counts only blocks that went out whole.
    if (s->failed || !PayloadFileWrite(s->file, data, length)) {
        s->failed = true;
        return false;
    }
    s->written += length;
    return true;
}

ByteSink FileByteSink(FileSink* state) { return ByteSink{FileSinkWrite, state}; }

}  // namespace cepack
