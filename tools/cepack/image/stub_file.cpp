// The setup program's file. See image/stub_file.h.
#include "image/stub_file.h"

#include <algorithm>

#include "common/pe_header.h"
#include "support/paths.h"
#include "support/report.h"
#include "support/tempfile.h"

namespace cepack {

int BrandStubFile(const BrandingInputs& inputs, const std::string& outPath, const std::string& stubPath,
                  PayloadFile** stub, int64_t* stubLength, std::string* brandedPath,
                  std::vector<Resource>* resources) {
    // Emptied first, so that after a failure the caller finds no name to remove and no resources
    // from an earlier use.
    brandedPath->clear();
    resources->clear();
    // Tested before the buffer is allocated. The limit is 67108864 bytes, itself still accepted,
    // which also keeps the length within the 32-bit count a read takes.
    const bool tooLarge = *stubLength > int64_t(64u << 20);
    std::vector<uint8_t> image(tooLarge ? 0 : static_cast<size_t>(*stubLength));
    if (tooLarge || !PayloadFileSeek(*stub, 0) ||
        PayloadFileRead(*stub, image.data(), uint32_t(image.size())) != image.size()) {
        PayloadFileClose(*stub);
        *stub = nullptr;
        return Fail(stubPath, "cannot be read (or is over 64 MB, too large for a setup program)");
    }
    // Works on the image in memory and may change its size, which is why `*stubLength` is taken
    // from the image at the end.
    std::string why = BrandSetupImage(inputs, &image);
    if (!why.empty()) {
        PayloadFileClose(*stub);
        *stub = nullptr;
        return Fail(stubPath, why);
    }
    // The branded program goes to a temporary file beside the output, from
    // which the output is assembled as from any stub.
    std::string path, reason;
    PayloadFile* branded = TempFileCreate(outPath, "stub", &path, &reason);
    if (!branded) {
        PayloadFileClose(*stub);
        *stub = nullptr;
        return Fail(outPath, "cannot be created: " + WhyNotCreated(outPath, reason));
    }
    bool written = branded && PayloadFileWrite(branded, image.data(), uint32_t(image.size()));
    // The close comes first in the condition so that it runs even after a failed write.
    if (branded) written = PayloadFileClose(branded) && written;
    // The original stub is given up whether or not the write succeeded; from here `*stub` is the
    // branded file or null.
    PayloadFileClose(*stub);
    *stub = written ? TempFileOpenRead(path) : nullptr;
    if (*stub == nullptr) {
        TempFileRemove(path);
        return Fail(outPath, "cannot be written");
    }
    // Resources that cannot be read are no failure here: the list is emptied so that no partial
    // one is passed on.
    if (!ReadPeResources(image, resources).empty()) resources->clear();
    *brandedPath = path;
    *stubLength = int64_t(image.size());
    return kExitOk;
}

// The image ends where the furthest section data ends. A readable file without usable PE headers
// gives true and an empty image, so callers must look at both.
bool ReadProgramImage(const std::string& path, std::vector<uint8_t>* image) {
    PayloadFile* file = PayloadFileOpenRead(path.c_str());
    if (!file) return false;
    int64_t length = PayloadFileLength(file);
    // An unknown or negative length gives an empty buffer, and a long file gives its first 4096
    // bytes.
    std::vector<uint8_t> head(size_t(std::min<int64_t>(std::max<int64_t>(length, 0), 4096)));
    bool ok = length > 0 && PayloadFileRead(file, head.data(), uint32_t(head.size())) == head.size();
    uint64_t end = 0;
    uint32_t signatureAt = 0;
    PeFileHeader header;
    // The offset is compared with the size before it is subtracted; the other way round the
    // unsigned difference would wrap and let a far offset through.
    if (ok && head.size() >= pe::kDosHeaderSize && PeReadDosHeader(head.data(), &signatureAt) &&
        signatureAt <= head.size() && head.size() - signatureAt >= pe::kOptionalHeaderAt &&
        PeReadFileHeader(&head[signatureAt], &header)) {
        size_t table = signatureAt + pe::kOptionalHeaderAt + header.optionalHeaderSize;
        for (uint16_t i = 0;
             i < header.sectionCount && table + pe::kSectionHeaderSize * (i + 1) <= head.size(); ++i) {
            PeSection section = PeReadSection(&head[table + pe::kSectionHeaderSize * i]);
            // Sections need not lie in file order, so the maximum is kept. Data at 0x400 of 0x200
            // bytes and at 0x600 of 0x1000 bytes gives an end of 0x1600.
            end = std::max<uint64_t>(end, uint64_t(section.rawOffset) + section.rawSize);
        }
    }
    // A setup program is small; a larger claim is no program of ours.
    if (!ok || end == 0 || end > uint64_t(length) || end > (64u << 20)) {
        PayloadFileClose(file);
        image->clear();
        // True here means that the file was read but holds no image of acceptable size.
        return ok;
    }
    image->resize(size_t(end));
    ok = PayloadFileSeek(file, 0) && PayloadFileRead(file, image->data(), uint32_t(end)) == end;
    PayloadFileClose(file);
    return ok;
}

}  // namespace cepack
