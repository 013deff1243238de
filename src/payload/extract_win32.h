// ExtractPayloadFile: writes the archive entries named `wantedName` (case
// ignored; null matches every entry) from the running program's own file into
// `outputDir`, stored or LZHUF-decoded, with a progress window owned by the
// window the driver named (none when `progressWindow` is false). Returns 0 when at least one entry matched
// and every matched entry was written completely, -1 otherwise. `stats`, when given, tells which: a name that
// matched nothing, or an entry found but not written whole.
#pragma once
#include <windows.h>

#include <cstdint>

#include "payload/archive.h"
#include "payload/payload_digest.h"

// Once, before the first extraction: the program whose own file holds the
// archive, where the owner of the progress windows is kept (read at each
// extraction: none at first, then the welcome dialog), and the scratch
// buffer the reader uses for names. Without a buffer nothing is extracted.
void ExtractPayloadSetUp(HINSTANCE instance, HWND const* owner, char* scratch, uint32_t scratchCapacity);

int32_t ExtractPayloadFile(const char* wantedName, const char* outputDir, bool compressed,
                           ArchiveExtractStats* stats = nullptr, bool progressWindow = true);

// Checks the running program's whole payload against its digest
// (ArchiveCheckDigest), before anything is extracted. A program file that
// cannot be opened counts as one without a digest: the extractions then find
// nothing, as before.
DigestCheck CheckOwnPayload();
