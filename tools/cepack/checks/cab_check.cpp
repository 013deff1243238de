// The cabinet layout (all little-endian):
//   header  0 "MSCF", 8 cbCabinet (the file's length), 16 coffFiles (first
//           file record), 24 minor/major version (3, 1), 26 cFolders,
//           28 cFiles, 30 flags (1 previous cabinet, 2 next cabinet,
//           4 reserved fields); 36 onward, with flag 4: cbCFHeader (2),
//           cbCFFolder (1), cbCFData (1) and cbCFHeader reserved bytes;
//           with flags 1 and 2: two NUL-ended names each
//   folder  0 coffCabStart (first data block), 4 cCFData, 6 typeCompress
//           (low 4 bits: 0 none, 1 MSZIP, 2 Quantum, 3 LZX), then
//           cbCFFolder reserved bytes
//   file    0 cbFile, 4 uoffFolderStart, 8 iFolder, 10 date, 12 time,
//           14 attributes, 16 the NUL-ended name
//   data    0 checksum, 4 cbData, 6 cbUncomp, cbCFData reserved bytes,
//           then cbData bytes (MSZIP: "CK" and a deflate block whose
//           dictionary is the block before's output)
// The CE setup header: 0 "MSCE", 8 its own length, 20 the processor type
// the package is built for (the PROCESSOR_* values of the Windows CE
// system information).
#include "checks/cab_check.h"

#include <zlib.h>

#include <cstring>

#include "common/byte_order.h"
#include "payload/archive.h"

namespace cepack {

namespace {

constexpr size_t kHeaderSize = 36;
constexpr size_t kFolderSize = 8;
constexpr size_t kFileSize = 16;
constexpr size_t kDataSize = 8;
// Just long enough to reach the end of the processor type, which takes 4 bytes at offset 20.
constexpr size_t kCeHeaderSize = 24;
// The most earlier output that a deflate block can refer back to, and so the largest dictionary
// FolderData hands on.
constexpr uint32_t kMszipWindow = 32768;

// Holds a reference to the caller's bytes, which must outlive it. U32 and U16 check nothing: a
// range has to pass Fits, or a size test, before it is read.
struct Cursor {
    const std::vector<uint8_t>& bytes;
    // Compares with what is left after `at` instead of adding, so huge values from the file cannot
    // wrap round. In a file of 100 bytes, 4 bytes at 96 fit and 5 do not; the first test keeps the
    // subtraction from going below zero.
    bool Fits(uint64_t at, uint64_t length) const {
        return at <= bytes.size() && length <= bytes.size() - at;
    }
    uint32_t U32(size_t at) const { return ReadLe32(&bytes[at]); }
    uint16_t U16(size_t at) const { return ReadLe16(&bytes[at]); }
};

struct Folder {
    uint32_t firstBlock;
    uint16_t blocks;
    uint16_t compression;
};

struct CabFile {
    // `offset` counts from the start of the folder's uncompressed data, not from the start of the
    // cabinet.
    uint32_t size, offset;
    uint16_t folder;
    std::string name;
};

// The first `wanted` bytes of a folder's uncompressed data. Returns "" on
// success, or why they cannot be had.
std::string FolderData(const Cursor& c, const Folder& folder, uint8_t dataReserve, uint64_t wanted,
                       std::vector<uint8_t>* out) {
    // Decodes block by block and stops once `wanted` bytes are there, so later blocks are not
    // looked at. Method 0 is copied and any other is taken for MSZIP, so the caller has to turn
    // away the rest first. On success `out` may hold more than was asked for, since blocks are
    // taken whole.
    out->clear();
    uint64_t at = folder.firstBlock;
    for (uint32_t b = 0; b < folder.blocks && out->size() < wanted; ++b) {
        if (!c.Fits(at, kDataSize + dataReserve)) return "a data block lies outside the file";
        uint16_t packed = c.U16(at + 4), plain = c.U16(at + 6);
        at += kDataSize + dataReserve;
        if (!c.Fits(at, packed)) return "a data block runs past the end of the file";
        const uint8_t* data = &c.bytes[at];
        at += packed;
        if ((folder.compression & 0x0F) == 0) {
            out->insert(out->end(), data, data + packed);
            continue;
        }
        if (packed < 2 || data[0] != 'C' || data[1] != 'K') return "an MSZIP block lacks its \"CK\" mark";
        z_stream z;
        std::memset(&z, 0, sizeof z);
        // The negative window size selects raw deflate, as the block has no zlib header or
        // checksum around it.
        if (inflateInit2(&z, -MAX_WBITS) != Z_OK) return "the deflate decoder cannot start";
        // With 98304 bytes already out, the dictionary is the last 32768, from offset 65536 on;
        // the first block has none. It is set before the resize below, which may move the buffer;
        // zlib keeps its own copy.
        size_t history = out->size() < kMszipWindow ? out->size() : kMszipWindow;
        if (history) inflateSetDictionary(&z, out->data() + out->size() - history, uInt(history));
        size_t before = out->size();
        out->resize(before + plain);
        // Skips the "CK" mark, which is not part of the deflate data; the test above made sure of
        // these two bytes.
        z.next_in = const_cast<Bytef*>(data + 2);
        z.avail_in = uInt(packed - 2);
        z.next_out = out->data() + before;
        z.avail_out = plain;
        int r = inflate(&z, Z_FINISH);
        size_t produced = plain - z.avail_out;
        inflateEnd(&z);
        // Z_BUF_ERROR is accepted because inflate may fill the output exactly without reaching the
        // end of the stream. The count decides: a block that yields fewer bytes than its header
        // states is refused.
        if ((r != Z_STREAM_END && r != Z_BUF_ERROR) || produced != plain)
            return "an MSZIP block does not inflate";
    }
    if (out->size() < wanted) return "its folder holds less data than its files claim";
    return "";
}

// Only the low 4 bits name the method, so 0x1503 gives 3, LZX. The result is used for the text of
// a finding.
const char* CompressionName(uint16_t type) {
    switch (type & 0x0F) {
        case 0:
            return "none";
        case 1:
            return "MSZIP";
        case 2:
            return "Quantum";
        case 3:
            return "LZX";
    }
    return "an unknown method";
}

bool EndsWithNoCase(const std::string& s, const char* tail) {
    size_t n = std::strlen(tail);
    // The length is tested first, so a name shorter than the tail does not make the pointer start
    // before the string.
    return s.size() >= n && ArchiveNamesEqual(s.c_str() + s.size() - n, tail);
}

}  // namespace

bool IsCabName(const std::string& entryName) { return EndsWithNoCase(entryName, ".CAB"); }

// The names are lower case to match the suffix that CheckCabinet lowers. "any" fits each suffix,
// and an empty result means a processor outside this table.
const char* ProcessorFamily(uint32_t processor) {
    switch (processor) {
        case 0:
            return "any";
        case 4000:
            return "mips";
        case 103:
        case 10003:
        case 10004:
            return "sh3";
        case 104:
        case 10005:
            return "sh4";
        case 1824:
        case 2080:
        case 2336:
        case 2577:
        case 70001:
            return "arm";
        case 386:
        case 486:
        case 586:
            return "x86";
    }
    return "";
}

// Returns what stands between the last two dots: in "App.arm.cab" they are at 3 and 7, which gives
// "arm". "App.cab" has one dot and gives "". A last dot at position 0 is turned away before last -
// 1 could wrap.
std::string CabSuffixOf(const std::string& entryName) {
    size_t last = entryName.rfind('.');
    if (last == std::string::npos || last == 0) return "";
    size_t before = entryName.rfind('.', last - 1);
    if (before == std::string::npos) return "";
    return entryName.substr(before + 1, last - before - 1);
}

// Each step relies on the ones before it: the size test covers the fixed header, the header gives
// the records, and the records give the blocks. The first damage found ends the check, so a
// cabinet gets at most one finding.
void CheckCabinet(const std::string& entryName, const std::vector<uint8_t>& bytes,
                  std::vector<Finding>* findings) {
    auto problem = [&](const std::string& why) {
        AddAt(findings, entryName, 0, Severity::Problem, "cab-damaged", why);
    };
    Cursor c{bytes};
    if (bytes.empty()) return problem("empty: not a cabinet");
    if (bytes.size() < kHeaderSize || std::memcmp(bytes.data(), "MSCF", 4) != 0) {
        // Decides only the wording, so that a renamed ZIP archive is recognised as such in the
        // message.
        bool zip = bytes.size() >= 4 && std::memcmp(bytes.data(), "PK\x03\x04", 4) == 0;
        return problem(std::string("not a cabinet (no \"MSCF\" signature") +
                       (zip ? "; it is a ZIP archive" : "") + "): the application manager cannot open it");
    }
    uint32_t declared = c.U32(8);
    if (declared != bytes.size())
        return problem("its cabinet header gives " + std::to_string(declared) + " bytes, the file has " +
                       std::to_string(bytes.size()) + " (cut short or damaged)");
    if (bytes[25] != 1 || bytes[24] != 3)
        return problem("cabinet format version " + std::to_string(bytes[25]) + "." +
                       std::to_string(bytes[24]) + ", not 1.3");
    uint16_t folderCount = c.U16(26), fileCount = c.U16(28), flags = c.U16(30);
    if (folderCount == 0 || fileCount == 0) return problem("a cabinet that holds no files");
    // With sets turned away, the names of neighbouring cabinets cannot be present, so the folder
    // records follow directly after the header and its reserved bytes.
    if (flags & 3)
        return problem("part of a set of cabinets: the application manager needs it whole in one file");
    size_t at = kHeaderSize;
    uint8_t folderReserve = 0, dataReserve = 0;
    if (flags & 4) {
        if (!c.Fits(at, 4)) return problem("its cabinet header is cut short");
        uint16_t headerReserve = c.U16(at);
        folderReserve = bytes[at + 2];
        dataReserve = bytes[at + 3];
        // Nothing checks the reserved length itself; the Fits at the top of the folder loop
        // catches a value that leads past the end.
        at += 4 + headerReserve;
    }
    std::vector<Folder> folders;
    for (uint16_t i = 0; i < folderCount; ++i, at += kFolderSize + folderReserve) {
        if (!c.Fits(at, kFolderSize + folderReserve))
            return problem("its folder records run past the end of the file");
        Folder f{c.U32(at), c.U16(at + 4), c.U16(at + 6)};
        if (!c.Fits(f.firstBlock, kDataSize)) return problem("a folder's data lies outside the file");
        folders.push_back(f);
    }
    std::vector<CabFile> files;
    at = c.U32(16);
    for (uint16_t i = 0; i < fileCount; ++i) {
        // The extra byte is for the name's NUL at least, so `name` points inside the file.
        if (!c.Fits(at, kFileSize + 1)) return problem("its file records run past the end of the file");
        CabFile f{c.U32(at), c.U32(at + 4), c.U16(at + 8), ""};
        const uint8_t* name = &bytes[at + kFileSize];
        const void* end = std::memchr(name, 0, bytes.size() - at - kFileSize);
        if (!end) return problem("a file name runs past the end of the file");
        f.name.assign(reinterpret_cast<const char*>(name), static_cast<const uint8_t*>(end) - name);
        // The next record begins right after the NUL. A record at 100 with the name "a.000" has
        // its name at 116 and its NUL at 121, so the next is at 122.
        at = static_cast<const uint8_t*>(end) - bytes.data() + 1;
        // This also makes it valid to index `folders` with the setup header's folder number
        // further down.
        if (f.folder >= folderCount)
            return problem(Quoted(f.name) + " lies in a folder the cabinet does not have");
        files.push_back(f);
    }
    // Each folder's data blocks must lie inside the file and hold what its
    // files claim.
    for (uint16_t i = 0; i < folderCount; ++i) {
        // The furthest end of a file in this folder, not the sum of sizes: files at 0 with 1200
        // bytes and at 1000 with 500 need 1500. The sum is made in 64 bits, as two 32-bit values
        // could wrap.
        uint64_t wanted = 0;
        for (const CabFile& f : files)
            if (f.folder == i && uint64_t(f.offset) + f.size > wanted) wanted = uint64_t(f.offset) + f.size;
        // Follows the block headers and adds up their stated sizes without inflating, so this
        // works for folders of any compression method.
        uint64_t blocksAt = folders[i].firstBlock, plain = 0;
        for (uint32_t b = 0; b < folders[i].blocks; ++b) {
            if (!c.Fits(blocksAt, kDataSize + dataReserve))
                return problem("a data block lies outside the file");
            uint16_t packed = c.U16(blocksAt + 4);
            plain += c.U16(blocksAt + 6);
            blocksAt += kDataSize + dataReserve;
            if (!c.Fits(blocksAt, packed)) return problem("a data block runs past the end of the file");
            blocksAt += packed;
        }
        if (plain < wanted)
            return problem("its files claim " + std::to_string(wanted) + " bytes of a folder that holds " +
                           std::to_string(plain));
    }

    const CabFile* header = nullptr;
    // The first matching file counts; further "*.000" files are not looked at.
    for (const CabFile& f : files)
        if (!header && EndsWithNoCase(f.name, ".000")) header = &f;
    if (!header) {
        AddAt(findings, entryName, 0, Severity::Warning, "cab-no-ce-header",
              "a cabinet without a Windows CE setup header (no \"*.000\" file): the device's installer may "
              "refuse it");
        return;
    }
    const Folder& folder = folders[header->folder];
    uint16_t method = folder.compression & 0x0F;
    // FolderData would take Quantum or LZX data for MSZIP and call it damaged, so these end in a
    // warning before it is called.
    if (method != 0 && method != 1) {
        AddAt(findings, entryName, 0, Severity::Warning, "cab-header-unchecked",
              std::string("its Windows CE setup header is compressed with ") +
                  CompressionName(folder.compression) +
                  ", which cepack does not decode: its processor is not checked");
        return;
    }
    std::vector<uint8_t> data;
    // Asks for no more than the header needs: at offset 1000 the first 1024 bytes of the folder.
    // Success guarantees that many, so the reads below stay inside `data`.
    std::string why = FolderData(c, folder, dataReserve, uint64_t(header->offset) + kCeHeaderSize, &data);
    if (!why.empty()) return problem(why);
    // The file's own size is tested too, since the folder's bytes after a shorter file belong to
    // something else.
    if (header->size < kCeHeaderSize || std::memcmp(&data[header->offset], "MSCE", 4) != 0)
        return problem(Quoted(header->name) + " is not a Windows CE setup header (no \"MSCE\" signature)");
    uint32_t processor = ReadLe32(&data[header->offset + 20]);
    std::string family = ProcessorFamily(processor);
    std::string suffix = CabSuffixOf(entryName);
    for (char& ch : suffix)
        if (ch >= 'A' && ch <= 'Z') ch = char(ch - 'A' + 'a');
    // Names with another suffix or none end here, "sh4" and "x86" among them, so their processor
    // is not compared.
    if (suffix != "mips" && suffix != "sh3" && suffix != "arm")
        return;  // "e100" and others name no processor
    // Processor 2577 in a cabinet named for arm passes, while 103 there gives "sh3" and is
    // reported. A processor the table lacks gives an empty family, which equals no suffix and is
    // reported too.
    if (family == "any" || family == suffix) return;
    AddAt(findings, entryName, 0, Severity::Problem, "cab-wrong-processor",
          "its Windows CE setup header declares processor " + std::to_string(processor) +
              (family.empty() ? std::string(", which is none of mips, sh3 and arm") : " (" + family + ")") +
              ", but the name says " + suffix + ": the device's installer would refuse it");
}

}  // namespace cepack
