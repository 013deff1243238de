// Packed text sets and the run-time choice among them; see text_set_format.h.
#include "common/text_set_format.h"

#include "common/byte_order.h"

// Decodes packed text sets and their index from raw bytes, and picks which set to show.
// ParseTextSet checks each entry against the remaining size before storing a pointer into the
// caller's data, so the texts are not copied. ParseTextSetIndex yields the language ids in package
// order, and ChooseTextSet relies on that order for ties and for its last resort. Its two arrays
// run in parallel: the same position in both describes one set.
TextSetResult ParseTextSet(const uint8_t* data, size_t size, SetupTextSet* set) {
    for (const char*& text : set->texts) text = nullptr;
    set->codePage = 0;
    if (size < 4) return TextSetTruncated;
    const uint16_t codePage = ReadLe16(data);
    const uint16_t count = ReadLe16(data + 2);
    size_t at = 4;
    TextSetResult result = TextSetOk;
    for (uint16_t i = 0; i < count && result == TextSetOk; ++i) {
        // `at` never passes `size`, because each text's NUL was found below `size`, so this
        // unsigned subtraction cannot wrap.
        if (size - at < 2) {
            result = TextSetTruncated;
            break;
        }
        const uint16_t key = ReadLe16(data + at);
        at += 2;
        size_t end = at;
        while (end < size && data[end] != 0) ++end;
        if (end == size) {
            result = TextSetTruncated;
            break;
        }
        const size_t length = end - at;
        // An unknown key skips the checks, but its text is still stepped over below so that the
        // next entry is read from the right place.
        if (key < SetupTextKeyCount) {
            // The capacity counts the NUL: a key with 32 takes at most 31 bytes of text.
            if (length + 1 > SetupTextTable[key].capacity) {
                result = TextSetTooLong;
            } else if (set->texts[key] != nullptr) {
                result = TextSetDuplicateKey;
            } else {
                set->texts[key] = reinterpret_cast<const char*>(data + at);
            }
        }
        at = end + 1;
    }
    if (result != TextSetOk) {
        for (const char*& text : set->texts) text = nullptr;
        return result;
    }
    set->codePage = codePage;
    return TextSetOk;
}

int ParseTextSetIndex(const uint8_t* data, size_t size, uint16_t* languages, int capacity) {
    if (size < 2) return -1;
    const uint16_t count = ReadLe16(data);
    // Only whole ids count: with a count of 3 and 7 bytes, 5 / 2 gives 2, so the index is refused.
    // Extra bytes after the ids are accepted.
    if ((size - 2) / 2 < count) return -1;
    const int n = count < capacity ? count : capacity;
    for (int i = 0; i < n; ++i) languages[i] = ReadLe16(data + 2 + 2 * i);
    return n;
}

namespace {

// The low ten bits of a language id are its primary language: 0x0407 and 0x0C07 both give 0x07.
constexpr uint16_t kPrimaryMask = 0x03FF;

bool Eligible(uint16_t codePage, uint16_t systemCodePage) {
    return codePage == 0 || codePage == systemCodePage;
}

// The eligible set of `language`, exactly or else by primary language; -1.
int Matching(const uint16_t* languages, const uint16_t* codePages, int count, uint16_t language,
             uint16_t systemCodePage) {
    if (language == 0) return -1;
    // A full pass for the exact id comes first, so an exact match late in the list beats an
    // earlier relative.
    for (int i = 0; i < count; ++i) {
        if (languages[i] == language && Eligible(codePages[i], systemCodePage)) return i;
    }
    for (int i = 0; i < count; ++i) {
        if ((languages[i] & kPrimaryMask) == (language & kPrimaryMask) &&
            Eligible(codePages[i], systemCodePage))
            return i;
    }
    return -1;
}

}  // namespace

int ChooseTextSet(const uint16_t* languages, const uint16_t* codePages, int count, uint16_t forced,
                  uint16_t userLanguage, uint16_t systemCodePage) {
    int chosen = Matching(languages, codePages, count, forced, systemCodePage);
    if (chosen < 0) chosen = Matching(languages, codePages, count, userLanguage, systemCodePage);
    // Reached with nothing chosen when neither language has an eligible set; the condition on
    // `chosen` stops it at the first eligible one.
    for (int i = 0; chosen < 0 && i < count; ++i) {
        if (Eligible(codePages[i], systemCodePage)) chosen = i;
    }
    return chosen;
}
