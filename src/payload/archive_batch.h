// A batch of named entries extracted into one folder by one or more workers
// at once: the directory is walked once, on the thread that plans the batch,
// and each worker then takes entries, largest block first, and extracts
// them with a workspace and an archive file of its own. Nothing here starts
// a thread; the caller runs ArchiveBatchWork on as many as it likes.
//
// Each entry ends as ExtractArchiveEntries would have left it for the same
// name: the record nearest the start of the directory among those that
// match, written under its stored name, or no file at all when it was not
// written whole. Another thread may watch an entry's state and percentage
// while it runs.
#pragma once
#include <atomic>
#include <cstdint>

#include "payload/archive.h"

namespace archive {
// The hand-off stages Setup.ini and at most four CAB files.
constexpr uint32_t kBatchCapacity = 8;
}  // namespace archive

enum ArchiveBatchState : uint32_t {
    BatchPending = 0,  // no worker has taken it yet
    BatchRunning,      // a worker extracts it
    BatchDone,         // finished: `written` says how
};

struct ArchiveBatchEntry {
    char wantedName[archive::kNameFieldSize + 1];
    bool compressed;
    ArchiveRecord record;  // the record chosen for the name, when matched > 0
    uint32_t matched;      // RecordOk records whose name matched
    std::atomic<uint32_t> state;
    std::atomic<uint32_t> percent;  // the entry's latest progress report
    bool written;                   // read only once state is BatchDone
};

struct ArchiveBatch {
    ArchiveBatchEntry entries[archive::kBatchCapacity];
    uint32_t count;
    uint32_t order[archive::kBatchCapacity];  // entry indexes, largest block first
    const char* outputDir;                    // must outlive the batch's work
    ArchiveStatus status;                     // of the directory walk
    uint32_t takeable;                        // order[0..takeable) have a record to extract
    std::atomic<uint32_t> next;               // position in `order` of the next entry to take
    std::atomic<uint32_t> stop;               // raised: workers take nothing more and stop
};

// Empties the batch and names the folder its entries go to.
void ArchiveBatchBegin(ArchiveBatch* batch, const char* outputDir);
// Adds a wanted name. False when the batch is full or the name longer than
// an entry name can be (such a name matches no record).
bool ArchiveBatchAdd(ArchiveBatch* batch, const char* wantedName, bool compressed);
// Walks the directory of `in` once and chooses each entry's record. Entries
// that match nothing are BatchDone (not written) at once, as they all are
// when the walk fails. Returns the walk's status.
ArchiveStatus ArchiveBatchPlan(ArchiveBatch* batch, PayloadFile* in);
// Takes entries until none is left or the batch is stopped, extracting each
// from `in` (a file of the worker's own over the same archive) with
// `workspace`, building paths in `pathBuffer`. Entries that a stop leaves
// untaken become BatchDone, not written.
void ArchiveBatchWork(ArchiveBatch* batch, PayloadFile* in, ArchiveWorkspace* workspace, char* pathBuffer,
                      uint32_t pathCapacity);
// The entry's counts as ExtractArchiveEntries reports them for its name.
// Only for an entry that is BatchDone.
ArchiveExtractStats ArchiveBatchEntryStats(const ArchiveBatch* batch, const ArchiveBatchEntry* entry);
// The entry for `wantedName` (case ignored), or null.
ArchiveBatchEntry* ArchiveBatchFind(ArchiveBatch* batch, const char* wantedName);
// How many workers to run: one per entry worth taking, at most `cores`, at
// least one.
uint32_t ArchiveBatchWidth(const ArchiveBatch* batch, uint32_t cores);
