// The table of the setup's own texts and the chosen set; see setup_texts.h.
#include "common/setup_texts.h"

#include <cstring>

#include "common/bounded_text.h"

// The English is kept word for word as the setup has always shown it,
// spelling included: an unbranded setup must look as it did. A mended
// English is one of the sets cepack ships.
const SetupTextRow SetupTextTable[SetupTextKeyCount] = {
    {"welcome.caption", "{name} for Windows CE Setup", 128, SlotName, PlaceCaption},
    {"welcome.greeting",
     "Wecome to {name} version {version} Setup.\n\nSetup will install {name} onto your {device}.\n"
     "Please ensure your {device} is connected and turned on.\n",
     512, SlotName | SlotVersion | SlotDevice, PlaceWelcomeText},
    {"welcome.agree", "I agree", 32, 0, PlaceButton},
    {"welcome.decline", "I do not agree", 32, 0, PlaceButton},
    {"progress.wait", "Please wait...", 32, 0, PlaceProgress},
    {"connect.failed", "Can't Connect ActiveSync", 256, 0, PlaceMessageBox},
    {"handoff.caption", "SETUP", 64, 0, PlaceCaption},
    {"handoff.not_installed", "Windows CE Service:\n\nCeAppMgr.exe is not installed correctly", 256, 0,
     PlaceMessageBox},
    {"handoff.not_found", "Windows CE Service:\n\nCan not find CeAppMgr.exe", 256, 0, PlaceMessageBox},
    {"handoff.copy_failed", "Setup:\n\nCan not copy one for more file(s) needed for setup", 256, 0,
     PlaceMessageBox},
    {"handoff.start_failed", "WinExec:\n\nCan not lunch CeAppMgr.exe", 256, 0, PlaceMessageBox},
    {"device.0", "PalmSize PC", 32, 0, PlaceDeviceName},
    {"device.1", "Pocket PC", 32, 0, PlaceDeviceName},
    {"device.2", "E100/105/500", 32, 0, PlaceDeviceName},
    {"device.3", "HP54x", 32, 0, PlaceDeviceName},
    {"device.4", "iPaq", 32, 0, PlaceDeviceName},
    {"device.5", "E115/EM500", 32, 0, PlaceDeviceName},
    {"device.6", "E10X/PocketPC", 32, 0, PlaceDeviceName},
    {"failure.caption", "SETUP", 64, 0, PlaceCaption},
    {"failure.damaged", "The setup file is damaged; download it again.", 256, 0, PlaceMessageBox},
    {"failure.temp_folder",
     "The temporary folder cannot be used: it is missing, read-only or full, or its name cannot be "
     "written in this system's code page.",
     256, 0, PlaceMessageBox},
    {"failure.push", "The data file could not be copied to the device.", 256, 0, PlaceMessageBox},
};

namespace {

// Null stands for the built-in English. Only the pointer is kept, and SetupText reads through it
// on each call, so replacing or freeing a set in use changes what the next call returns.
const SetupTextSet* g_texts = nullptr;

// Maps A to Z alone, without consulting the locale; every other byte, those above 0x7F included,
// compares as it is.
char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// If `b` ends first, its NUL differs from the character in `a` and stops the loop, so neither text
// is read past its end.
bool SameIgnoringCase(const char* a, const char* b) {
    while (*a != '\0' && Lower(*a) == Lower(*b)) ++a, ++b;
    // Both must have ended together: "device.1" against "device.10" stops with `a` at its NUL and
    // `b` at '0', which is no match.
    return *a == '\0' && *b == '\0';
}

struct SlotWord {
    const char* word;  // with its braces
    uint8_t bit;
};
// The closing brace is part of each word, so "{names}" does not match "{name}". No word is a
// prefix of another, so the order of the rows does not matter.
constexpr SlotWord kSlots[] = {{"{name}", SlotName}, {"{version}", SlotVersion}, {"{device}", SlotDevice}};

// The slot that starts at `p`, or null.
const SlotWord* SlotAt(const char* p) {
    for (const SlotWord& s : kSlots) {
        // strncmp stops at the template's NUL, so a template that ends in "{na" is not read beyond
        // its end.
        if (strncmp(p, s.word, strlen(s.word)) == 0) return &s;
    }
    return nullptr;
}

// True for "{word}" at `p`: letters, digits and underscores between braces.
bool LooksLikeSlot(const char* p) {
    if (*p != '{') return false;
    const char* q = p + 1;
    while ((*q >= 'a' && *q <= 'z') || (*q >= 'A' && *q <= 'Z') || (*q >= '0' && *q <= '9') || *q == '_') ++q;
    // At least one character must stand between the braces: "{}" is plain text, and so is "{two
    // words}" because of its blank.
    return q > p + 1 && *q == '}';
}

}  // namespace

int SetupTextKeyByName(const char* name) {
    if (name == nullptr) return -1;
    for (int k = 0; k < SetupTextKeyCount; ++k) {
        if (SameIgnoringCase(SetupTextTable[k].key, name)) return k;
    }
    return -1;
}

const char* SetupText(SetupTextKey key) {
    // The enum is unsigned, so this one bound keeps the index inside both the table and the set's
    // array.
    if (key >= SetupTextKeyCount) return "";
    if (g_texts != nullptr && g_texts->texts[key] != nullptr) return g_texts->texts[key];
    return SetupTextTable[key].english;
}

void SetupTextsUse(const SetupTextSet* set) { g_texts = set; }

// Walks the template once, copying runs of plain text and slot values in turn. Values are not
// scanned again, so a name that itself contains "{version}" appears literally. After an overflow
// the later appends do nothing, and BoundedTextFinish empties the buffer.
bool SetupTextFill(char* out, size_t capacity, const char* templ, const SetupTextSlots& slots) {
    BoundedText b = BoundedTextStart(out, capacity);
    const char* p = templ != nullptr ? templ : "";
    while (*p != '\0') {
        const SlotWord* slot = *p == '{' ? SlotAt(p) : nullptr;
        if (slot == nullptr) {
            // The run starts one past `p` because `p` may stand on a brace that opens no slot;
            // starting at `p` would give an empty run and an endless loop. "a{b{name}" is taken as
            // "a", "{b" and then the slot.
            const char* run = p + 1;
            while (*run != '\0' && *run != '{') ++run;
            BoundedTextAppendBytes(&b, p, static_cast<size_t>(run - p));
            p = run;
            continue;
        }
        // The last branch takes every bit that is neither name nor version, so a slot added to
        // kSlots needs its own case here.
        const char* value = slot->bit == SlotName      ? slots.name
                            : slot->bit == SlotVersion ? slots.version
                                                       : slots.device;
        BoundedTextAppend(&b, value);
        p += strlen(slot->word);
    }
    return BoundedTextFinish(&b);
}

// A '{' that SlotAt does not recognise counts as unknown only if LooksLikeSlot accepts it. SlotAt
// is case-sensitive, so "{name} {Device}" returns SlotName alone and sets `*unknown`.
uint8_t SetupTextSlotsIn(const char* templ, bool* unknown) {
    uint8_t found = 0;
    bool other = false;
    for (const char* p = templ != nullptr ? templ : ""; *p != '\0'; ++p) {
        if (*p != '{') continue;
        if (const SlotWord* slot = SlotAt(p)) {
            found |= slot->bit;
        } else if (LooksLikeSlot(p)) {
            other = true;
        }
    }
    if (unknown != nullptr) *unknown = other;
    return found;
}
