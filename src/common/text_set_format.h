// The packed form of one set of the setup's texts, as cepack writes it into
// the setup's resources and the setup reads it back, and the small index of
// the sets a setup carries.
//
// A set is the resource RT_RCDATA kTextSetResource in the language of its
// texts (the resource's own language id), laid out little-endian:
//   u16 codePage   the ANSI code page of its texts, 0 when all are ASCII
//   u16 count      entries that follow
//   count x { u16 key (SetupTextKey), the text's bytes, NUL }
// The index is RT_RCDATA kTextSetIndexResource, language neutral:
//   u16 count, then count x u16 language id, in the package's order (the
//   first is the set shown when no other fits).
// The setup has no way to walk a resource's languages without a callback,
// hence the index.
#pragma once
#include <cstddef>
#include <cstdint>

#include "common/setup_texts.h"

namespace textset {
constexpr uint16_t kTextSetResource = 310;
constexpr uint16_t kTextSetIndexResource = 311;
constexpr int kMaxSets = 16;
}  // namespace textset

enum TextSetResult {
    TextSetOk = 0,
    TextSetTruncated,     // the data ends inside a header or a text
    TextSetTooLong,       // a text longer than its key's capacity
    TextSetDuplicateKey,  // a key given twice
};

// Reads `size` bytes at `data` into `*set` (language left as it was): every
// text points into `data`, which must outlive the set. A key the setup does
// not know is skipped, so that a setup reads sets made for a newer one.
// Returns TextSetOk, or the first fault, with `*set` then holding no texts.
// Nothing outside data[0, size) is read.
TextSetResult ParseTextSet(const uint8_t* data, size_t size, SetupTextSet* set);

// Reads the index: up to `capacity` language ids into `languages`. Returns
// how many, or -1 when the data is not a whole index.
int ParseTextSetIndex(const uint8_t* data, size_t size, uint16_t* languages, int capacity);

// The set to show among `count` sets whose language ids and code pages are
// given, or -1 for the built-in English. A set is eligible when its code
// page is 0 (ASCII only) or `systemCodePage`: the setup's windows are ANSI,
// and another code page's bytes would show as the wrong letters. In order:
// the `forced` language (0: none), exactly, then by its primary language;
// the same for `userLanguage`; then the first eligible set.
int ChooseTextSet(const uint16_t* languages, const uint16_t* codePages, int count, uint16_t forced,
                  uint16_t userLanguage, uint16_t systemCodePage);
