// The blocks of a build, compressed on several threads at once.
//
// Every compressed entry is encoded by a worker thread into a temporary file
// of its own beside the output (removed on an interrupt, as the tool's other
// temporary files); the calling thread appends the finished blocks to the
// archive in directory order, so the archive is the same byte for byte
// whatever the number of threads. Up to four entries are encoded at once.
// Stored entries are copied by the calling thread when their turn comes. One
// encoder (about 350 KB) per thread; no entry is ever held in memory whole.
// At the best level, each entry's match search is itself split over the
// threads (the same stream whatever their number).
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "payload/archive.h"
#include "payload/lzhuf.h"

namespace cepack {

// The most threads `-j` asks for.
constexpr unsigned kMaxBuildThreads = 64;

// The number of threads a build uses unless told: one per core.
unsigned DefaultBuildThreads();

// Reads the number given to `-j`: digits only, 1 to kMaxBuildThreads.
bool ParseThreadCount(const std::string& text, unsigned* threads);

struct BlockInput {
    std::string name;  // the entry name
    std::string path;  // the file that holds its bytes
    uint64_t size;     // its length when it was collected
    bool compressed;   // false: stored as it is
    // A stored entry whose bytes are these rather than the file's; null: the file.
    const std::string* storedBytes = nullptr;
};

// Why WriteBlocksInParallel stopped, and at which entry.
//   ArchiveWriteOk           every block is in the archive
//   ArchiveWriteInputFailed  the entry's file changed or ended while it was read
//   ArchiveWriteTooLarge     the archive would pass the format's limit
//   ArchiveWriteFailed       the output (or a temporary file) could not be written
// `cannotOpen` is set when the entry's file could not be opened at all.
struct BlocksOutcome {
    ArchiveWriteStatus status;
    size_t entry;  // index into the inputs of the entry that failed
    bool cannotOpen;
};

// Appends a block for each of `inputs`, in their order, through `writer`,
// compressing at `level` on up to `threads` threads (at least one). The
// temporary files are named after `outputPath` and are gone when it
// returns, whatever the outcome. When one entry fails, the entries after it
// are given up and the first failing entry in order is reported, as a
// build on one thread would report it. The progress meter shows the share
// of the compressed bytes done.
BlocksOutcome WriteBlocksInParallel(const std::vector<BlockInput>& inputs, LzhufLevel level, unsigned threads,
                                    const std::string& outputPath, ArchiveWriter* writer);

}  // namespace cepack
