// The setup's own texts: every caption, button, sentence and message the
// person who installs can read, one row each with a stable key, the built-in
// English as the setup has always shown it, and the byte capacity the setup
// allows a replacement. The publisher's texts (notice, licence, support) are
// not here: they are the package's, not the setup's (see ui/welcome_text.h).
//
// A package may carry sets of these texts in other languages or with other
// wording (cepack writes them as resources, one per language); the setup
// picks one at start and every caller asks SetupText() for its text, so that
// the setup, cepack and the tests share one list.
//
// Templates hold slots written {name}, {version} and {device}: the package
// name, its version and the device kind's display name. A slot may stand more
// than once; SetupTextFill puts the values in.
#pragma once
#include <cstddef>
#include <cstdint>

// Stable numbers: they are what a packed set stores, so a row is only ever
// appended, never renumbered or reused.
enum SetupTextKey : uint16_t {
    TextWelcomeCaption = 0,   // the welcome dialog's title bar
    TextWelcomeGreeting = 1,  // the welcome text above the publisher's notice
    TextAgreeButton = 2,
    TextDeclineButton = 3,
    TextPleaseWait = 4,      // drawn over the progress bar
    TextNoConnection = 5,    // message box, captioned with the package name
    TextHandOffCaption = 6,  // caption of the hand-off's message boxes
    TextAppMgrNotInstalled = 7,
    TextAppMgrNotFound = 8,
    TextCopyFailed = 9,
    TextStartFailed = 10,
    TextDeviceKind0 = 11,  // the device kinds' display names, Machine 0..6
    TextDeviceKind1 = 12,
    TextDeviceKind2 = 13,
    TextDeviceKind3 = 14,
    TextDeviceKind4 = 15,
    TextDeviceKind5 = 16,
    TextDeviceKind6 = 17,
    TextFailureCaption = 18,      // caption of the boxes of a damaged setup, a temporary folder, a push
    TextDamagedSetup = 19,        // followed by the setup file's path
    TextTempFolderUnusable = 20,  // followed by the temporary folder's path
    TextPushFailed = 21,          // followed by the data file's path on the device
    SetupTextKeyCount = 22,
};

// The slots a template may hold, as bits.
enum SetupTextSlot : uint8_t {
    SlotName = 1,
    SlotVersion = 2,
    SlotDevice = 4,
};

// Where a text is shown, for the width checks of the packing tool.
enum SetupTextPlace : uint8_t {
    PlaceCaption,      // a title bar: the system's caption font, no width check
    PlaceWelcomeText,  // IDC_WELCOME_TEXT, centred lines, the dialog font
    PlaceButton,       // a 54 x 14 push button of the welcome dialog
    PlaceProgress,     // the text over the progress bar
    PlaceMessageBox,   // a message box sizes itself to its text
    PlaceDeviceName,   // stands in the welcome text's {device} slots
};

struct SetupTextRow {
    const char* key;      // "welcome.caption": what a publisher writes in cepack.ini
    const char* english;  // the built-in text, exactly as the setup shows it
    uint16_t capacity;    // bytes with the terminating NUL a replacement may take
    uint8_t slots;        // SetupTextSlot bits: required, and the only ones allowed
    SetupTextPlace place;
};

extern const SetupTextRow SetupTextTable[SetupTextKeyCount];

// The row of `key` by its name (exact, ASCII case ignored), or -1.
int SetupTextKeyByName(const char* name);

// The text the setup shows for `key` in the set chosen at start: the
// built-in English until SetupTextsUse is called, and for every key that
// set does not give. Never null; a key out of range gives "".
const char* SetupText(SetupTextKey key);

// One language's texts: a text per key, null where the set gives none.
struct SetupTextSet {
    uint16_t language;  // Windows language id (0x0407 German)
    uint16_t codePage;  // the ANSI code page of its texts, 0 when all are ASCII
    const char* texts[SetupTextKeyCount];
};

// Makes `set` the process's texts from now on (null: the built-in English
// again). The set and its texts must live as long as they are used; the
// setup's point into its own resources.
void SetupTextsUse(const SetupTextSet* set);

// The values of a template's slots. Null values read as empty texts.
struct SetupTextSlots {
    const char* name;
    const char* version;
    const char* device;
};

// `templ` with every {name}, {version} and {device} replaced, into `out`
// (capacity bytes with the NUL). A brace that opens no slot is copied as it
// is. Returns false, with `out` empty, when the text does not fit.
bool SetupTextFill(char* out, size_t capacity, const char* templ, const SetupTextSlots& slots);

// The slot bits of the slots `templ` holds, and in `*unknown` (may be null)
// whether it holds a {word} that is no slot.
uint8_t SetupTextSlotsIn(const char* templ, bool* unknown);
