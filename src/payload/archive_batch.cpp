// The batch extraction: one directory walk, then entries taken by workers.
#include "payload/archive_batch.h"

#include <cstring>

namespace {

void Finish(ArchiveBatchEntry* entry, bool written) {
    entry->written = written;
    entry->state.store(BatchDone, std::memory_order_release);
}

void ReportToEntry(void* context, uint32_t percent) {
    static_cast<ArchiveBatchEntry*>(context)->percent.store(percent, std::memory_order_relaxed);
}

}  // namespace

void ArchiveBatchBegin(ArchiveBatch* batch, const char* outputDir) {
    batch->count = 0;
    batch->takeable = 0;
    batch->outputDir = outputDir;
    batch->status = ArchiveOk;
    batch->next.store(0);
    batch->stop.store(0);
}

bool ArchiveBatchAdd(ArchiveBatch* batch, const char* wantedName, bool compressed) {
    // A name asked for twice is one entry: two workers never write one file.
    if (ArchiveBatchFind(batch, wantedName) != nullptr) return true;
    if (batch->count >= archive::kBatchCapacity || strlen(wantedName) > archive::kMaxNameLength) return false;
    ArchiveBatchEntry* entry = &batch->entries[batch->count];
    strcpy(entry->wantedName, wantedName);
    entry->compressed = compressed;
    entry->matched = 0;
    entry->written = false;
    entry->state.store(BatchPending);
    entry->percent.store(0);
    batch->order[batch->count] = batch->count;
    ++batch->count;
    return true;
}

ArchiveStatus ArchiveBatchPlan(ArchiveBatch* batch, PayloadFile* in) {
    static ArchiveWalk walk;  // 4 KB of records: kept off the setup's small stack
    batch->status = ArchiveBeginWalk(in, &walk);
    if (batch->status == ArchiveOk) {
        ArchiveRecord record;
        while (ArchiveNextRecord(in, &walk, &record)) {
            if (record.status != RecordOk) continue;
            for (uint32_t i = 0; i < batch->count; ++i) {
                ArchiveBatchEntry* entry = &batch->entries[i];
                if (!ArchiveNamesEqual(entry->wantedName, record.entry.entryName)) continue;
                // The last record visited is the one nearest the start of the
                // directory: the one a single extraction of the name keeps.
                ++entry->matched;
                entry->record = record;
            }
        }
    }
    uint32_t kept = 0;
    for (uint32_t i = 0; i < batch->count; ++i) {
        ArchiveBatchEntry* entry = &batch->entries[i];
        if (batch->status != ArchiveOk || entry->matched == 0) {
            Finish(entry, false);
            continue;
        }
        // Largest block first, so that no worker starts the longest entry
        // last while the others stand idle.
        uint32_t at = kept++;
        while (at > 0 &&
               batch->entries[batch->order[at - 1]].record.entry.dataSize < entry->record.entry.dataSize) {
            batch->order[at] = batch->order[at - 1];
            --at;
        }
        batch->order[at] = i;
    }
    // The entries with nothing to extract are done already: out of the order.
    for (uint32_t i = 0, j = kept; i < batch->count; ++i)
        if (batch->status != ArchiveOk || batch->entries[i].matched == 0) batch->order[j++] = i;
    batch->takeable = kept;
    batch->next.store(0);
    return batch->status;
}

void ArchiveBatchWork(ArchiveBatch* batch, PayloadFile* in, ArchiveWorkspace* workspace, char* pathBuffer,
                      uint32_t pathCapacity) {
    for (;;) {
        uint32_t at = batch->next.fetch_add(1);
        if (at >= batch->takeable) return;
        ArchiveBatchEntry* entry = &batch->entries[batch->order[at]];
        if (batch->stop.load() != 0) {
            Finish(entry, false);
            continue;  // the others left untaken end the same way
        }
        entry->state.store(BatchRunning, std::memory_order_release);
        ProgressCallback progress{ReportToEntry, entry};
        bool written =
            in != nullptr && ArchiveExtractRecordWith(in, entry->record, batch->outputDir, entry->compressed,
                                                      progress, pathBuffer, pathCapacity, workspace);
        if (written) entry->percent.store(100, std::memory_order_relaxed);
        Finish(entry, written);
    }
}

ArchiveExtractStats ArchiveBatchEntryStats(const ArchiveBatch* batch, const ArchiveBatchEntry* entry) {
    ArchiveExtractStats stats{};
    stats.status = batch->status;
    stats.matched = entry->matched;
    if (entry->matched > 0) {
        stats.superseded = entry->matched - 1;
        if (entry->written)
            stats.written = 1;
        else
            stats.failed = 1;
    }
    return stats;
}

ArchiveBatchEntry* ArchiveBatchFind(ArchiveBatch* batch, const char* wantedName) {
    for (uint32_t i = 0; i < batch->count; ++i)
        if (ArchiveNamesEqual(batch->entries[i].wantedName, wantedName)) return &batch->entries[i];
    return nullptr;
}

uint32_t ArchiveBatchWidth(const ArchiveBatch* batch, uint32_t cores) {
    uint32_t width = batch->takeable < cores ? batch->takeable : cores;
    return width == 0 ? 1 : width;
}
