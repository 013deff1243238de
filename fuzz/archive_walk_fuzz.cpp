// The payload archive over an arbitrary file: the directory walk must keep
// every record and block it calls sound inside the file, and an extraction
// of every entry must write nothing but files named as sound records are,
// inside the output folder, of sizes the records allow.
#include <dirent.h>
#include <sys/stat.h>

#include <map>

#include "fuzz_support.h"
#include "payload/archive.h"
#include "payload/payload_file.h"

namespace {

std::string Lower(const std::string& s) {
    std::string out = s;
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string path = WriteScratchFile("archive.bin", data, size);
    const std::string outDir = FuzzScratchDir() + "/out";
    mkdir(outDir.c_str(), 0700);

    // What the walk says lies in the file.
    std::map<std::string, uint64_t> soundSizes;   // lower-case name -> largest block
    std::map<std::string, uint64_t> lastVisited;  // exact name -> size of its record visited last
    uint32_t soundCount = 0;
    PayloadFile* file = PayloadFileOpenRead(path.c_str());
    FUZZ_CHECK(file != nullptr);
    ArchiveWalk walk;
    ArchiveStatus status = ArchiveBeginWalk(file, &walk);
    if (status == ArchiveOk) {
        const ArchiveLayout& layout = walk.layout;
        FUZZ_CHECK(layout.fileLength == int64_t(size));
        FUZZ_CHECK(layout.end >= 0 && layout.end <= layout.fileLength);
        FUZZ_CHECK(layout.entryCount >= 1);
        const uint64_t directory = 4 + 36 * uint64_t(layout.entryCount);
        FUZZ_CHECK(directory <= uint64_t(layout.end));
        ArchiveRecord record;
        int32_t visited = 0;
        while (ArchiveNextRecord(file, &walk, &record)) {
            ++visited;
            FUZZ_CHECK(visited <= layout.entryCount);
            FUZZ_CHECK(record.index == layout.entryCount - visited);
            FUZZ_CHECK(record.recordOffset >= 0 && record.recordOffset + 36 <= layout.end - 4);
            FUZZ_CHECK(strlen(record.entry.entryName) <= archive::kNameFieldSize);
            if (record.status != RecordOk) continue;
            // A sound record's block lies between the file's start and the directory.
            FUZZ_CHECK(record.blockOffset >= 0);
            FUZZ_CHECK(uint64_t(record.blockOffset) + record.entry.dataSize <=
                       uint64_t(layout.end) - directory);
            FUZZ_CHECK(IsPlainEntryName(record.entry.entryName));
            ++soundCount;
            uint64_t& largest = soundSizes[Lower(record.entry.entryName)];
            if (record.entry.dataSize > largest) largest = record.entry.dataSize;
            lastVisited[record.entry.entryName] = record.entry.dataSize;
        }
        FUZZ_CHECK(visited == layout.entryCount);
    }
    PayloadFileClose(file);

    // Extract everything, stored or decoded as the first byte says, through
    // a path buffer that is sometimes too small for some names.
    const bool compressed = size > 0 && (data[0] & 1);
    uint32_t capacity = 4096;
    if (size > 1 && (data[1] & 0x80)) capacity = uint32_t(outDir.size() + 1 + (data[1] & 0x3F));
    std::vector<char> pathBuffer(capacity);
    ArchiveExtractStats stats;
    int32_t result = ExtractArchiveEntries(path.c_str(), nullptr, outDir.c_str(), compressed,
                                           ProgressCallback{}, pathBuffer.data(), capacity, &stats);
    FUZZ_CHECK(stats.status == status);
    FUZZ_CHECK(stats.matched == soundCount);
    FUZZ_CHECK(stats.written + stats.failed == stats.matched);
    FUZZ_CHECK(result == ((stats.matched > 0 && stats.failed == 0) ? 0 : -1));

    DIR* dir = opendir(outDir.c_str());
    FUZZ_CHECK(dir != nullptr);
    while (dirent* e = readdir(dir)) {
        std::string name = e->d_name;
        if (name == "." || name == "..") continue;
        auto it = soundSizes.find(Lower(name));
        FUZZ_CHECK(it != soundSizes.end());
        std::string written = outDir + "/" + name;
        struct stat st;
        FUZZ_CHECK(stat(written.c_str(), &st) == 0 && S_ISREG(st.st_mode));
        // A stored copy is its block; a decoded one exists only for a block
        // that holds a stream header, and is at most the 48-fold of the
        // stream's bytes that its stated length may claim, plus one final
        // match.
        if (compressed) FUZZ_CHECK(it->second >= 4);
        const uint64_t bound =
            compressed ? (it->second - 4) * archive::kMaxExpansionPerByte + 59 : it->second;
        FUZZ_CHECK(uint64_t(st.st_size) <= bound);
        // Records of one name overwrite each other in walk order, so a stored
        // file keeps the block of the record nearest the directory's start.
        if (!compressed) {
            auto last = lastVisited.find(name);
            FUZZ_CHECK(last != lastVisited.end() && uint64_t(st.st_size) == last->second);
        }
        unlink(written.c_str());
    }
    closedir(dir);
    return 0;
}
