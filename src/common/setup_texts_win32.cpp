// Reads the program's text sets and installs the one to show; see
// setup_texts_win32.h. The sets stay where the system mapped the program's
// resources, for the life of the process: nothing is copied.
#include "common/setup_texts_win32.h"

#include "common/system_library_win32.h"
#include "common/text_set_format.h"

namespace {

// Filled once at start, read by SetupText() until the process ends.
SetupTextSet g_sets[textset::kMaxSets];

bool ResourceBytes(HINSTANCE instance, WORD id, WORD language, bool anyLanguage, const uint8_t** data,
                   size_t* size) {
    HRSRC found = anyLanguage ? FindResourceA(instance, MAKEINTRESOURCEA(id), MAKEINTRESOURCEA(10))
                              : FindResourceExA(instance, MAKEINTRESOURCEA(10) /* RT_RCDATA */,
                                                MAKEINTRESOURCEA(id), language);
    HGLOBAL loaded = found != nullptr ? LoadResource(instance, found) : nullptr;
    *data = loaded != nullptr ? static_cast<const uint8_t*>(LockResource(loaded)) : nullptr;
    *size = *data != nullptr ? SizeofResource(instance, found) : 0;
    return *data != nullptr;
}

// The user's UI language: GetUserDefaultUILanguage where the system has it
// (Windows 2000 and later), the user's locale's language on Windows 9x.
uint16_t UserLanguage() {
    using UiLanguageFn = LANGID(WINAPI*)();
    UiLanguageFn uiLanguage = nullptr;
    HMODULE kernel = GetModuleHandleA("kernel32.dll");
    if (kernel != nullptr && FindLibraryExport(kernel, "GetUserDefaultUILanguage", &uiLanguage)) {
        LANGID language = uiLanguage();
        if (language != 0) return language;
    }
    return GetUserDefaultLangID();
}

}  // namespace

void SetupTextsChooseAtStart(HINSTANCE instance, uint16_t forcedLanguage) {
    const uint8_t* data = nullptr;
    size_t size = 0;
    if (!ResourceBytes(instance, textset::kTextSetIndexResource, 0, true, &data, &size)) return;
    uint16_t languages[textset::kMaxSets];
    const int count = ParseTextSetIndex(data, size, languages, textset::kMaxSets);
    uint16_t codePages[textset::kMaxSets];
    for (int i = 0; i < count; ++i) {
        g_sets[i].language = languages[i];
        // A set that cannot be read is never chosen: no system's code page
        // is 0xFFFF.
        codePages[i] = 0xFFFF;
        if (ResourceBytes(instance, textset::kTextSetResource, languages[i], false, &data, &size) &&
            ParseTextSet(data, size, &g_sets[i]) == TextSetOk)
            codePages[i] = g_sets[i].codePage;
    }
    const int chosen = ChooseTextSet(languages, codePages, count < 0 ? 0 : count, forcedLanguage,
                                     UserLanguage(), static_cast<uint16_t>(GetACP()));
    if (chosen >= 0) SetupTextsUse(&g_sets[chosen]);
}
