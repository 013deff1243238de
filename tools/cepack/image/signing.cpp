// Signing at build time (see signing.h).
#include "image/signing.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>

#include "common/byte_order.h"
#include "common/pe_header.h"
#include "image/pe_checksum.h"
#include "image/setup_archive.h"
#include "support/paths.h"
#include "support/report.h"
#include "support/system.h"
#include "support/tempfile.h"

namespace cepack {

namespace {

// Where the two fields a signature leaves out lie, from a file's headers.
struct SignedFields {
    // Both are absolute offsets in the file, zero until FindSignedFields succeeds.
    uint64_t checksumAt = 0;
    uint64_t securityAt = 0;  // the security directory entry
};

// A short read counts as failure, so callers never interpret a partly filled buffer.
bool ReadExactly(PayloadFile* file, uint64_t at, void* buffer, uint32_t length) {
    return PayloadFileSeek(file, int64_t(at)) && PayloadFileRead(file, buffer, length) == length;
}

// Follows the DOS header to the PE signature, then the optional header's kind to the place of its
// data directories. Nothing is written to `fields` unless every check passes.
bool FindSignedFields(PayloadFile* file, SignedFields* fields) {
    uint8_t dos[pe::kDosHeaderSize];
    uint32_t signatureAt = 0;
    if (!ReadExactly(file, 0, dos, sizeof dos) || !PeReadDosHeader(dos, &signatureAt)) return false;
    // The two bytes past the file header are the optional header's magic, which tells PE32 from
    // PE32+; the directories start at a different offset in each.
    uint8_t head[pe::kOptionalHeaderAt + 2];
    PeFileHeader header;
    PeOptionalLayout layout;
    if (!ReadExactly(file, signatureAt, head, sizeof head) || !PeReadFileHeader(head, &header) ||
        !PeReadOptionalKind(head + pe::kOptionalHeaderAt, &layout))
        return false;
    const uint64_t optional = uint64_t(signatureAt) + pe::kOptionalHeaderAt;
    uint8_t count[4];
    // The entry has to exist by both measures, the header's size and the directory count. The
    // security directory has index 4 and entries take 8 bytes, so the header must reach 40 bytes
    // past the start of the directories and the count must be at least 5.
    if (header.optionalHeaderSize <
            layout.directoriesAt + pe::kDirectoryEntrySize * (pe::kSecurityDirectory + 1) ||
        !ReadExactly(file, optional + layout.directoryCountAt, count, sizeof count) ||
        ReadLe32(count) <= pe::kSecurityDirectory)
        return false;
    fields->checksumAt = optional + pe::kChecksumAt;
    fields->securityAt = optional + layout.directoriesAt + pe::kDirectoryEntrySize * pe::kSecurityDirectory;
    return true;
}

std::string Hex(uint64_t value) {
    char text[24];
    snprintf(text, sizeof text, "0x%llX", (unsigned long long)value);
    return text;
}

// The bytes of `built` against the same span of `signedFile`, the two
// fields aside; then the padding up to `tableAt`, which must be zeros.
std::string CompareWithBuilt(PayloadFile* built, uint64_t builtLength, PayloadFile* signedFile,
                             uint64_t tableAt, const SignedFields& fields) {
    if (!PayloadFileSeek(built, 0) || !PayloadFileSeek(signedFile, 0)) return "cannot be read back";
    // Static to keep 128 KB off the stack, and per thread so that two threads do not share the
    // buffers.
    static thread_local uint8_t a[1 << 16], b[1 << 16];
    uint64_t changed = 0, first = 0;
    for (uint64_t at = 0; at < tableAt;) {
        const uint32_t want = uint32_t(std::min<uint64_t>(sizeof a, tableAt - at));
        // Zero once the built file is used up. With 100000 bytes built and the table at 100008,
        // the second pass starts at 65536 and wants 34472 bytes: 34464 come from the built file,
        // and the last 8 are compared with zeros.
        const uint32_t fromBuilt =
            at < builtLength ? uint32_t(std::min<uint64_t>(want, builtLength - at)) : 0;
        if ((fromBuilt && PayloadFileRead(built, a, fromBuilt) != fromBuilt) ||
            PayloadFileRead(signedFile, b, want) != want)
            return "cannot be read back";
        std::fill(a + fromBuilt, a + want, 0);  // the padding before the table
        for (uint32_t i = 0; i < want; ++i) {
            const uint64_t p = at + i;
            // The subtraction is unsigned, so a position before a field wraps to a huge number and
            // one comparison tests both ends. One byte before the checksum gives 2^64 - 1, which
            // is not below 4, and that byte is compared.
            if (p - fields.checksumAt < 4 || p - fields.securityAt < pe::kDirectoryEntrySize) continue;
            // The count goes up only for a differing byte, and the test for zero sees the value
            // before the increment, so `first` is set once.
            if (a[i] != b[i] && changed++ == 0) first = p;
        }
        at += want;
    }
    if (changed == 0) return "";
    return "the signing command changed " + std::to_string(changed) + " byte" + (changed == 1 ? "" : "s") +
           " of what the build wrote (the first at offset " + Hex(first) +
           ") besides the checksum and the certificate table's entry: the signature does not cover the setup "
           "that was built";
}

// The setup's own walk of both files must find one payload.
std::string ComparePayloads(const std::string& builtPath, const std::string& signedPath) {
    // Each file is closed as soon as its listing is read, because the comparison needs only the
    // records: their order, offsets, sizes, names and status. Offsets must match exactly, since a
    // signature is added behind the payload and moves nothing before it.
    PayloadFile* built = nullptr;
    PayloadFile* signedFile = nullptr;
    ArchiveListing before, after;
    std::string problem;
    const SetupFileResult builtResult = OpenSetupFile(builtPath, &built, &before, &problem);
    if (built) PayloadFileClose(built);
    if (builtResult != SetupFileOpened)
        return "";  // a --force build of a package without one: nothing to keep
    const SetupFileResult result = OpenSetupFile(signedPath, &signedFile, &after, &problem);
    if (signedFile) PayloadFileClose(signedFile);
    if (result != SetupFileOpened) return "the setup would find no payload in the signed file: " + problem;
    bool same = before.records.size() == after.records.size();
    for (size_t i = 0; same && i < before.records.size(); ++i) {
        const ArchiveRecord& x = before.records[i];
        const ArchiveRecord& y = after.records[i];
        same = x.blockOffset == y.blockOffset && x.entry.dataSize == y.entry.dataSize &&
               std::string(x.entry.entryName) == y.entry.entryName && x.status == y.status;
    }
    if (!same) return "the setup would read another payload from the signed file than the build wrote";
    return "";
}

}  // namespace

// A placeholder counts only as a whole unquoted word: --out={out} does not set `writesOut`, and
// the command is then taken to sign {in} in place. {in} is required, {out} is not.
bool ParseSignCommand(const std::string& command, SignCommand* sign, std::string* problem) {
    sign->text = command;
    if (!SplitCommandWords(command, &sign->words, problem)) {
        *problem = "--sign \"" + command + "\": " + *problem;
        return false;
    }
    bool in = false;
    sign->writesOut = false;
    for (const CommandWord& w : sign->words) {
        in = in || (!w.quoted && w.text == "{in}");
        sign->writesOut = sign->writesOut || (!w.quoted && w.text == "{out}");
    }
    if (!in) {
        *problem =
            "--sign \"" + command + "\" names no {in} (a word of its own, unquoted) for the setup to sign";
        return false;
    }
    return true;
}

// The checks run from cheap to thorough and the first failure is the one reported. `*warning` is
// written only for a stale checksum in a file that has passed the byte comparison, so the caller
// should pass it in empty.
std::string CheckSignedSetup(const std::string& builtPath, const std::string& signedPath,
                             std::string* warning) {
    if (KindOfPath(signedPath) != PathKind::File)
        return "the signing command ended well but wrote no signed file";
    PayloadFile* built = TempFileOpenRead(builtPath);
    PayloadFile* signedFile = TempFileOpenRead(signedPath);
    std::string failure;
    // Located in the built file and used for both. This holds because the rest of the headers is
    // compared byte by byte: a signed file whose headers had moved would fail there.
    SignedFields fields;
    // A file that did not open gets length -1, so the test below covers a failed open and an
    // unknown length alike.
    const int64_t builtLength = built ? PayloadFileLength(built) : -1;
    const int64_t signedLength = signedFile ? PayloadFileLength(signedFile) : -1;
    uint8_t entry[pe::kDirectoryEntrySize];
    if (builtLength < 0 || signedLength < 0) {
        failure = "the signed file cannot be read";
    } else if (!FindSignedFields(built, &fields)) {
        failure = "the setup has no security directory for a signature";
    } else if (!ReadExactly(signedFile, fields.securityAt, entry, sizeof entry)) {
        failure = "the signed file is cut short before its headers end";
    } else {
        // Unlike other directories, this one gives a file offset and not a memory address, so it
        // can be set against file lengths directly. With 1000 bytes built, a table of 512 bytes at
        // 1008 needs a signed file of exactly 1520 bytes. The sum is taken in 64 bits because two
        // 32-bit values could wrap.
        const PeDirectory table = PeReadDirectory(entry);
        if (table.size == 0) {
            failure = "the signed file carries no certificate table (its security directory is empty)";
        } else if (table.address < uint64_t(builtLength) ||
                   uint64_t(table.address) + table.size != uint64_t(signedLength)) {
            failure = "the signed file's certificate table (" + std::to_string(table.size) + " bytes at " +
                      Hex(table.address) + ") is not at its end, after the " + std::to_string(builtLength) +
                      " bytes the build wrote (the file has " + std::to_string(signedLength) + ")";
        } else {
            failure = CompareWithBuilt(built, uint64_t(builtLength), signedFile, table.address, fields);
        }
    }
    uint32_t sum = 0;
    uint8_t field[4];
    if (failure.empty() && PeChecksumOfFile(signedFile, uint64_t(signedLength), fields.checksumAt, &sum) &&
        ReadExactly(signedFile, fields.checksumAt, field, sizeof field) && ReadLe32(field) != sum)
        *warning = "the signing command left the PE checksum stale (" + Hex(ReadLe32(field)) +
                   "; the signed file sums to " + Hex(sum) + ")";
    // Closed before ComparePayloads, which opens both files again by path.
    if (built) PayloadFileClose(built);
    if (signedFile) PayloadFileClose(signedFile);
    if (failure.empty()) failure = ComparePayloads(builtPath, signedPath);
    return failure;
}

// Works through up to three files: the build's own temporary file, the copy handed to the command,
// and the signed file, which is that same copy when the command signs in place. Every way out
// removes the ones no longer needed.
int SignPendingOutput(const SignCommand& sign, PendingOutput* output) {
    const std::string outPath = output->finalPath;
    std::string inPath, signedPath, reason;
    // Usable at any stage, because a path stays empty until its file is made or its name reserved.
    // When signing in place both paths are equal and the file is removed once.
    auto fail = [&](const std::string& what) {
        if (!inPath.empty()) TempFileRemove(inPath);
        if (!signedPath.empty() && signedPath != inPath) TempFileRemove(signedPath);
        PendingOutputAbandon(output);
        return Fail(outPath, what);
    };
    // Buffered data may reach the disk only now, so the result of closing decides whether the
    // build was written at all. The handle is cleared before `fail` can pass `output` on with a
    // closed file in it.
    const bool closed = PayloadFileClose(output->file);
    output->file = nullptr;
    if (!closed) return fail("cannot be written");

    // The command gets a copy: the build's own file stays as the yardstick.
    PayloadFile* built = TempFileOpenRead(output->tempPath);
    const int64_t length = built ? PayloadFileLength(built) : -1;
    PayloadFile* copy = length >= 0 ? TempFileCreate(outPath, "sign-in", &inPath, &reason) : nullptr;
    bool copied = copy && PayloadFileSeek(built, 0) && PayloadFileCopy(built, copy, uint64_t(length));
    if (built) PayloadFileClose(built);
    // A copy that fails on closing is as incomplete as one that fails on writing, and the command
    // must not sign it.
    if (copy && !PayloadFileClose(copy)) copied = false;
    if (!copied)
        return fail("cannot be copied for the signing command" + (reason.empty() ? "" : ": " + reason));
    if (!sign.writesOut) {
        signedPath = inPath;
    } else if (!TempFileReserveName(outPath, "signed", &signedPath, &reason)) {
        return fail("has no name free beside it for the signed file: " + reason);
    }

    std::vector<bool> used;
    const std::vector<std::string> words =
        SubstitutePlaceholders(sign.words, {{"in", inPath}, {"out", signedPath}}, &used);
    std::string problem, warning;
    // A negative code means the program gave no exit code, with the reason in `problem`; zero or
    // more is the program's own exit code.
    const int code = RunProgram(words, &problem);
    if (code < 0)
        return fail("the signing command " + words[0] + " " + problem + "; the setup is not written");
    if (code != 0)
        return fail("the signing command ended with exit code " + std::to_string(code) +
                    "; the setup is not written");
    // Compared with the build's temporary file and not with the copy, which a command signing in
    // place has already changed.
    std::string broken = CheckSignedSetup(output->tempPath, signedPath, &warning);
    if (!broken.empty()) return fail(broken + "; the setup is not written");
    if (!warning.empty()) Warn(outPath, warning);

    // The signed file takes the place of the build's own.
    TempFileRemove(output->tempPath);
    output->tempPath = signedPath;
    // The two differ only when the command wrote {out}; otherwise this is the signed file itself
    // and must stay.
    if (inPath != signedPath) TempFileRemove(inPath);
    // `signedPath` stays set, so if the file cannot be opened again `fail` still removes it, also
    // after signing in place, where the two names were equal.
    inPath.clear();
    output->file = TempFileOpenRead(signedPath);
    if (!output->file) return fail("the signed file cannot be opened again");
    return kExitOk;
}

}  // namespace cepack
