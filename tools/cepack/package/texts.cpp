// The setup's own texts of a package: shipped sets, Texts.ini, their checks
// and their packed form; see package/texts.h.
#include "package/texts.h"

#include <algorithm>
#include <cstdio>

#include "common/byte_order.h"
#include "common/text_set_format.h"
#include "checks/package_checks.h"
#include "package/build_only_files.h"
#include "package/ini_reader.h"
#include "package/overrides.h"
#include "package/package_folder.h"
#include "package/settings.h"
#include "package/shipped_texts.h"
#include "package/text_encoding.h"
#include "package/dialog_font_widths.h"
#include "package/text_widths.h"
#include "setup/device_kinds.h"
#include "setup/package_info.h"
#include "support/file_io.h"
#include "support/paths.h"
#include "ui/licence_texts.h"

namespace cepack {

namespace {

// The most that ReadPackageTextSets reads of Texts.ini; its "over 1 MB" message must follow a
// change here.
constexpr uint64_t kTextsLimit = 1u << 20;
// Stands as the code of the set that BuiltInSet makes when no shipped set was taken, and shows up
// in findings about it.
constexpr const char* kBuiltInCode = "en-builtin";

// Where the texts go in the dialogs, in dialog units (ui/welcome.rc,
// ui/progress.rc), and what their frames take from the text's room.
constexpr int32_t kButtonWidthUnits = 54;
// Taken off twice, so a button's text has 12 pixels less than the button's width.
constexpr int32_t kButtonFramePixels = 6;  // 3D edge and focus rectangle, each side
constexpr int32_t kWelcomeWidthUnits = 315;
constexpr int32_t kWelcomeHeightUnits = 43;
constexpr int32_t kWellWidthUnits = 173;
// Comes to 4 pixels a side, so 8 in all are taken from the well's width.
constexpr int32_t kWellInsetPixels = 2 + 2;  // the sunken edge, then the bar's 2-pixel inset, each side

// Changes ASCII letters only, so the result does not hang on the host's locale and UTF-8 sequences
// stay whole.
std::string Lower(std::string text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return text;
}

// \n to a line feed, \\ to a backslash; any other backslash stays.
std::string Unescaped(const std::string& value) {
    std::string out;
    for (size_t i = 0; i < value.size(); ++i) {
        // Both characters of an escape are consumed together, so backslash, backslash, n gives a
        // backslash and an n, not a line feed. A backslash at the very end has no partner and
        // stays.
        if (value[i] == '\\' && i + 1 < value.size() && (value[i + 1] == 'n' || value[i + 1] == '\\')) {
            out += value[i + 1] == 'n' ? '\n' : '\\';
            ++i;
        } else {
            out += value[i];
        }
    }
    return out;
}

bool AllAscii(const std::string& text) {
    // The cast matters where char is signed: byte 0xF6 would be negative there and pass as below
    // 0x80. An empty text counts as ASCII.
    return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<uint8_t>(c) < 0x80; });
}

std::vector<std::string> KeyNames() {
    std::vector<std::string> names;
    for (const SetupTextRow& row : SetupTextTable) names.push_back(row.key);
    return names;
}

// Turns a slot mask into words for a finding: SlotName | SlotDevice gives "{name}, {device}", and
// a mask without any of the three bits gives "none".
std::string SlotList(uint8_t slots) {
    std::string out;
    const std::pair<uint8_t, const char*> names[] = {
        {SlotName, "{name}"}, {SlotVersion, "{version}"}, {SlotDevice, "{device}"}};
    for (const auto& [bit, name] : names)
        if (slots & bit) out += (out.empty() ? "" : ", ") + std::string(name);
    return out.empty() ? "none" : out;
}

// The {word}s of `text` that are not slots of `allowed`.
std::vector<std::string> ForeignSlots(const std::string& text, uint8_t allowed) {
    std::vector<std::string> out;
    // Resumes one character after each '{', so that a slot inside an unclosed brace is still
    // looked at: "{a{name}" is tested as a whole and then as "{name}". When no '}' follows, later
    // braces cannot have one either and the scan ends.
    for (size_t open = text.find('{'); open != std::string::npos; open = text.find('{', open + 1)) {
        size_t close = text.find('}', open);
        if (close == std::string::npos) break;
        std::string word = text.substr(open, close - open + 1);
        bool unknown = false;
        // Two kinds are foreign: a word that is no slot at all, and a real slot that this text
        // does not take, such as {device} where only {name} is allowed.
        uint8_t bit = SetupTextSlotsIn(word.c_str(), &unknown);
        if (unknown || (bit != 0 && !(bit & allowed))) out.push_back(word);
    }
    return out;
}

// One KEY=TEXT of `section` into `set`, checked; `file` names the file in
// findings.
void TakeText(const IniEntry& e, const std::string& file, PackedTextSet* set,
              std::vector<Finding>* findings) {
    // A text is stored only if it passes all the checks that are problems. A refused one leaves
    // the key as it was, so the setup falls back to the shipped text or the built-in English.
    const std::string where = file + " line " + std::to_string(e.line);
    const int key = SetupTextKeyByName(e.key.c_str());
    if (key < 0) {
        // An empty answer means that no key is near enough; the finding then gets another code and
        // points to the list of keys.
        std::string meant = NearestName(e.key, KeyNames());
        AddAt(findings, file, e.line, Severity::Problem,
              meant.empty() ? "unknown-text-key" : "misspelt-text-key",
              "unknown text key " + Quoted(e.key) +
                  (meant.empty() ? "" : "; did you mean " + Quoted(meant) + "?"),
              meant.empty() ? "the keys are listed in docs/languages.md" : "");
        return;
    }
    const SetupTextRow& row = SetupTextTable[key];
    // Unescaped before it is measured, so that a written \n counts as the one byte it takes in the
    // setup's buffer.
    const std::string utf8 = Unescaped(IniValueAsRead(e));
    const std::string what = row.key;
    std::string text;
    CodePageError error{0, 0};
    // The stored text is in the set's code page, not UTF-8. `error.line` counts within this one
    // value, so the finding uses the entry's line instead.
    if (!ConvertUtf8ToCodePage(utf8, set->codePage, &text, &error)) {
        AddAt(findings, file, e.line, Severity::Problem, "not-in-code-page",
              what + ": " + DescribeCodePoint(error.codePoint) + " cannot be shown in code page " +
                  std::to_string(set->codePage) + " of the " + set->code + " texts",
              "replace it");
        return;
    }
    // From here on the checks note a problem and go on, so that one run shows the length and slot
    // faults of a text together.
    bool problem = false;
    // The capacity includes the terminating NUL: a 64-byte buffer holds 63 bytes of text, and a
    // text of 64 bytes is told to lose 65 - 64 = 1.
    if (text.size() + 1 > row.capacity) {
        AddAt(findings, file, e.line, Severity::Problem, "text-too-long",
              what + " is " + std::to_string(text.size() + 1) +
                  " bytes with its terminating NUL, more than the setup's " + std::to_string(row.capacity) +
                  "-byte buffer for it",
              "shorten it by " + std::to_string(text.size() + 1 - row.capacity) + " bytes");
        problem = true;
    }
    const uint8_t found = SetupTextSlotsIn(text.c_str(), nullptr);
    // Keeps the bits the row asks for that the text does not have: wanted 011, found 001, leaves
    // 010 missing.
    if (uint8_t missing = row.slots & ~found) {
        AddAt(findings, file, e.line, Severity::Problem, "slot-missing", what + " lacks " + SlotList(missing),
              "the text must hold " + SlotList(row.slots));
        problem = true;
    }
    for (const std::string& foreign : ForeignSlots(text, row.slots)) {
        AddAt(findings, file, e.line, Severity::Problem, "slot-unknown",
              what + ": " + foreign + " is not a slot of this text (its slots: " + SlotList(row.slots) +
                  "); the setup would show it as written");
        problem = true;
    }
    if (problem) return;
    // Comes after the return for problems, so a faulty first line does not claim the key: a later
    // correct line is then taken without a warning.
    if (set->given[key]) {
        AddAt(findings, file, e.line, Severity::Warning, "text-twice",
              what + " is given twice; the first, " + set->where[key] + ", is taken");
        return;
    }
    // These five belong together: `given` says whether the text counts, and the where fields let
    // WarnAbout point at the line that gave it.
    set->texts[key] = text;
    set->given[key] = true;
    set->where[key] = where;
    set->whereFile[key] = file;
    set->whereLine[key] = e.line;
}

void TakeSection(const IniSection& section, const std::string& file, PackedTextSet* set,
                 std::vector<Finding>* findings) {
    for (const IniEntry& e : section.entries) {
        // An entry without '=' is reported and passed over; the rest of the section is still read.
        if (!e.hasValue) {
            AddAt(findings, file, e.line, Severity::Problem, "no-equals", Quoted(e.key) + " has no '='",
                  "write KEY=TEXT");
            continue;
        }
        TakeText(e, file, set, findings);
    }
}

// Ignores case, so "PT-br" finds "pt-BR". The result points into the static table.
const ShippedTextFile* FindShipped(const std::string& code) {
    for (unsigned i = 0; i < kShippedTextFileCount; ++i)
        if (Lower(kShippedTextFiles[i].code) == Lower(code)) return &kShippedTextFiles[i];
    return nullptr;
}

PackedTextSet BuiltInSet(uint32_t codePage) {
    PackedTextSet set;
    set.code = kBuiltInCode;
    set.language = 0x0409;
    // No shipped file names a code page for this set, so it takes the package's, and TakeText
    // converts the [Texts] entries to that.
    set.codePage = codePage;
    return set;
}

// The set's text for `key`: its own, or the built-in English.
std::string TextOf(const PackedTextSet& set, int key) {
    return set.given[key] ? set.texts[key] : SetupTextTable[key].english;
}

// A warning about the text `key` of `set`: on the file's line that gave it,
// else naming the set.
void WarnAbout(std::vector<Finding>* findings, const PackedTextSet& set, int key, const char* code,
               const std::string& rest, const std::string& fix = "") {
    // Three ways to say where the text is from: file and line when known, the `where` words for a
    // set read back from packed data, and the setup's own English when the set gives no text for
    // the key.
    const std::string name = SetupTextTable[key].key;
    if (set.given[key] && !set.whereFile[key].empty())
        AddAt(findings, set.whereFile[key], set.whereLine[key], Severity::Warning, code, name + rest, fix);
    else if (set.given[key])
        Add(findings, Severity::Warning, code, set.where[key] + ": " + name + rest, fix);
    else
        Add(findings, Severity::Warning, code,
            "the setup's own " + name + " (in the " + set.code + " texts)" + rest, fix);
}

std::string Fill(const std::string& templ, const TextSample& sample, const std::string& device) {
    // The slots hold bare pointers into `sample` and `device`, which must live until the call
    // returns. The result is read up to its NUL, within 4096 bytes.
    std::vector<char> out(4096);
    SetupTextFill(out.data(), out.size(), templ.c_str(),
                  SetupTextSlots{sample.appName.c_str(), sample.appVersion.c_str(), device.c_str()});
    return out.data();
}

}  // namespace

std::vector<std::string> ShippedLanguageCodes() {
    std::vector<std::string> codes;
    for (unsigned i = 0; i < kShippedTextFileCount; ++i) codes.push_back(kShippedTextFiles[i].code);
    return codes;
}

bool ReadShippedTextSet(const std::string& code, PackedTextSet* set, std::vector<Finding>* findings) {
    const ShippedTextFile* file = FindShipped(code);
    // False means an unknown code and nothing else, with `*set` left alone. Faults inside a
    // shipped file go to `findings` and the set is still returned.
    if (file == nullptr) return false;
    const IniDocument doc = IniParse(file->text);
    *set = PackedTextSet{};
    // Takes the table's spelling, not the caller's, so that two spellings of one language give
    // equal codes.
    set->code = file->code;
    std::string value;
    int32_t number = 0;
    if (IniFindValue(file->text, "Language", "Id", &value) && IniParseInt(value, &number, nullptr))
        set->language = static_cast<uint16_t>(number);
    // Has to be read before the texts are taken, because TakeText converts each of them to
    // `set->codePage`.
    if (IniFindValue(file->text, "Language", "CodePage", &value) && IniParseInt(value, &number, nullptr))
        set->codePage = static_cast<uint32_t>(number);
    if (const IniSection* texts = IniFindSection(doc, "Texts"))
        TakeSection(*texts, file->name, set, findings);
    return true;
}

// Builds the sets in two steps: first the shipped ones that Languages names, in its order, then
// the package's Texts.ini laid over them. Faults go to `findings` and never stop it with less than
// the sets gathered so far.
std::vector<PackedTextSet> ReadPackageTextSets(const std::string& dir, const std::string& settings,
                                               uint32_t packageCodePage, std::vector<Finding>* findings) {
    std::vector<PackedTextSet> sets;
    // [Build] Languages, in order.
    const IniDocument settingsDoc = IniParse(settings);
    // Findings about the list all use this line, as the single codes have no position of their
    // own.
    const uint32_t languagesLine = IniLineOf(settingsDoc, "Build", "Languages");
    std::string languages;
    if (IniFindValue(settings, "Build", "Languages", &languages)) {
        for (const std::string& code : IniSplitList(languages)) {
            PackedTextSet set;
            if (!ReadShippedTextSet(code, &set, findings)) {
                std::string meant = NearestName(code, ShippedLanguageCodes());
                std::string all;
                for (const std::string& c : ShippedLanguageCodes()) all += (all.empty() ? "" : ", ") + c;
                AddAt(findings, kBuildSettingsFile, languagesLine, Severity::Problem, "unknown-language",
                      "Languages: cepack ships no texts for " + Quoted(code) +
                          (meant.empty() ? "" : "; did you mean " + Quoted(meant) + "?"),
                      "it ships " + all);
                continue;
            }
            // A plain comparison is enough, since both codes have the table's spelling: "de, DE"
            // is caught as naming de twice.
            bool twice = std::any_of(sets.begin(), sets.end(),
                                     [&](const PackedTextSet& s) { return s.code == set.code; });
            if (twice) {
                AddAt(findings, kBuildSettingsFile, languagesLine, Severity::Warning, "language-twice",
                      "Languages names " + set.code + " twice; it is packed once");
                continue;
            }
            sets.push_back(set);
        }
        // Counts what is left after unknown and repeated codes are dropped. The list is reported
        // here, not shortened.
        if (sets.size() > size_t(textset::kMaxSets))
            AddAt(findings, kBuildSettingsFile, languagesLine, Severity::Problem, "too-many-languages",
                  "Languages names " + std::to_string(sets.size()) + " sets; the setup reads at most " +
                      std::to_string(textset::kMaxSets));
    }

    // Texts.ini, over them.
    const std::string name = FindFolderName(dir, kTextsIniFile);
    // Texts.ini is optional; without it the shipped sets stand as they are, and the result is
    // empty if Languages gave none.
    if (name.empty()) return sets;
    std::vector<uint8_t> bytes;
    if (!ReadWholeFile(JoinPath(dir, name), &bytes, kTextsLimit)) {
        AddAt(findings, name, 0, Severity::Problem, "unreadable", "cannot be read (or is over 1 MB)");
        return sets;
    }
    std::string utf8;
    CodePageError error{0, 0};
    const TextEncoding encoding = DetectTextEncoding(bytes);
    if (encoding == TextEncoding::Utf16Le || encoding == TextEncoding::Utf16Be) {
        if (!ConvertUtf16ToUtf8(bytes, encoding == TextEncoding::Utf16Be, &utf8, &error)) {
            AddAt(findings, name, error.line, Severity::Problem, "malformed-text", "not valid UTF-16 text");
            return sets;
        }
    } else if (encoding == TextEncoding::Ansi) {
        // 8-bit text is refused, unlike in ConvertTextToCodePage: the sections of this one file
        // can belong to sets with different code pages, so no single page could be assumed for it.
        AddAt(findings, name, 0, Severity::Problem, "not-utf8", "not UTF-8 text", "save it as UTF-8");
        return sets;
    } else {
        utf8.assign(bytes.begin(), bytes.end());
        // The mark must go before parsing, or it would stand in front of the first line's text.
        // ASCII and unmarked UTF-8 need no change.
        if (encoding == TextEncoding::Utf8Bom) utf8.erase(0, 3);
    }
    const IniDocument doc = IniParse(utf8);
    for (const IniSection& section : doc.sections) {
        if (!section.hasHeader) {
            // Each such entry is reported by itself, since without a section it has no set to go
            // to.
            for (const IniEntry& e : section.entries)
                AddAt(findings, name, e.line, Severity::Problem, "key-outside-section",
                      Quoted(e.key) + " stands before any section", "put it under [Texts] or [Texts.CODE]");
            continue;
        }
        PackedTextSet* target = nullptr;
        if (IniNamesEqual(section.name, "Texts")) {
            // [Texts] belongs to the first language. Only when no shipped set was taken is a
            // built-in one made to hold the texts. The pointer is taken after the push_back, which
            // may move the elements, and is not kept beyond this section.
            if (sets.empty()) sets.push_back(BuiltInSet(packageCodePage));
            target = &sets.front();
        } else if (Lower(section.name).rfind("texts.", 0) == 0) {
            // Skips the 6 characters of "texts.". Both sides are lowered, so [Texts.PT-BR] finds
            // the set pt-BR.
            const std::string code = Lower(section.name.substr(6));
            for (PackedTextSet& s : sets)
                if (Lower(s.code) == code) target = &s;
            if (target == nullptr) {
                AddAt(findings, name, section.line, Severity::Problem, "language-not-packed",
                      "[" + section.name + "]: " + Quoted(section.name.substr(6)) +
                          " is not in Languages of cepack.ini",
                      "add it there or remove the section");
                continue;
            }
        } else {
            AddAt(findings, name, section.line, Severity::Problem, "unknown-section",
                  "unknown section [" + section.name + "]", "the sections are [Texts] and [Texts.CODE]");
            continue;
        }
        // The package's own texts come before a shipped one of the same key.
        PackedTextSet own = *target;
        for (bool& g : own.given) g = false;
        TakeSection(section, name, &own, findings);
        // Only accepted texts are copied over, so a faulty one leaves the shipped text in place.
        // With de as first language, [Texts] and [Texts.de] fill the same set and the later
        // section wins.
        for (int k = 0; k < SetupTextKeyCount; ++k) {
            if (!own.given[k]) continue;
            target->texts[k] = own.texts[k];
            target->given[k] = true;
            target->where[k] = own.where[k];
            target->whereFile[k] = own.whereFile[k];
            target->whereLine[k] = own.whereLine[k];
        }
    }
    return sets;
}

// Measures what the setup would show, so a key the set leaves out is checked with its English
// text. All findings here are warnings.
void CheckTextSetWidths(const PackedTextSet& set, const TextSample& sample, std::vector<Finding>* findings) {
    const uint32_t cp = set.codePage;
    // The buttons: one line each, centred; the system cuts what is wider.
    const int32_t buttonRoom = DialogUnitsToPixelsX(kButtonWidthUnits) - 2 * kButtonFramePixels;
    for (int key : {int(TextAgreeButton), int(TextDeclineButton)}) {
        const int32_t width = TextPixelWidth(TextOf(set, key), cp);
        if (width > buttonRoom)
            WarnAbout(findings, set, key, "text-cut",
                      " " + Quoted(TextOf(set, key)) + " is " + std::to_string(width - buttonRoom) +
                          " pixels wider than its button (" + std::to_string(width) + " of " +
                          std::to_string(buttonRoom) + "): the button cuts it",
                      "shorten it");
    }
    // The progress window's text, over the bar.
    const int32_t barRoom = DialogUnitsToPixelsX(kWellWidthUnits) - 2 * kWellInsetPixels;
    // Measured as one line; a line feed in it would start no second one here.
    const int32_t waitWidth = TextPixelWidth(TextOf(set, TextPleaseWait), cp);
    if (waitWidth > barRoom)
        WarnAbout(findings, set, TextPleaseWait, "text-cut",
                  " is " + std::to_string(waitWidth - barRoom) + " pixels wider than the progress bar (" +
                      std::to_string(waitWidth) + " of " + std::to_string(barRoom) + ")");
    // The welcome text: the greeting's lines and the notice, each wrapped
    // as the centred box wraps it, must fit the box's lines.
    const int32_t boxWidth = DialogUnitsToPixelsX(kWelcomeWidthUnits);
    // The division drops a line that would show only in part: a box of 70 pixels with lines of 16
    // has room for 4.
    const int32_t boxLines = DialogUnitsToPixelsY(kWelcomeHeightUnits) / kDialogFont.lineHeight;
    // The device's name comes from the same set, so that the greeting is measured with the
    // translated word. The device kinds' texts must follow TextDeviceKind0 in index order.
    const std::string device = TextOf(set, TextDeviceKind0 + DeviceKindIndexOrDefault(sample.deviceKind));
    // The notice is added after the slots are filled, so braces in it stay as they are. It
    // continues the greeting's last line unless one of the two brings a line feed.
    const std::string welcome = Fill(TextOf(set, TextWelcomeGreeting), sample, device) + sample.notice;
    const std::vector<std::string> lines = WrapToWidth(welcome, cp, boxWidth);
    if (int32_t(lines.size()) > boxLines) {
        // Name the widest line: it is the one to shorten.
        std::string widest;
        // Splits the text again at line feeds alone, unlike WrapToWidth, to find a line as it was
        // written, not a wrapped piece of it. Of equally wide lines the first is named.
        int32_t widestWidth = 0;
        size_t start = 0;
        while (start <= welcome.size()) {
            size_t end = welcome.find('\n', start);
            std::string line =
                welcome.substr(start, end == std::string::npos ? std::string::npos : end - start);
            int32_t w = TextPixelWidth(line, cp);
            if (w > widestWidth) widestWidth = w, widest = line;
            if (end == std::string::npos) break;
            start = end + 1;
        }
        // For 6 lines in a box of 4 and a line height of 16 this gives 2 * 16 = 32 pixels.
        const int32_t overflow = int32_t(lines.size() - boxLines) * kDialogFont.lineHeight;
        // Names the widest line only if it wraps. Otherwise there are simply too many lines, and
        // shortening one would not help.
        std::string why = widestWidth > boxWidth ? "; its line " + Quoted(widest) + " is " +
                                                       std::to_string(widestWidth - boxWidth) +
                                                       " pixels wider than the box and wraps"
                                                 : "";
        WarnAbout(findings, set, TextWelcomeGreeting, "welcome-cut",
                  ": with Name " + Quoted(sample.appName) + " the welcome text takes " +
                      std::to_string(lines.size()) + " lines, " + std::to_string(overflow) +
                      " pixels more than the box's " + std::to_string(boxLines) + why +
                      "; the last lines are cut off");
    }
}

// Gathers the values that CheckTextSetWidths puts into the greeting. It reports nothing: a missing
// or unreadable ini leaves an empty text, to which the overrides are still applied.
TextSample ReadTextSample(const std::string& dir, const std::string& notice) {
    TextSample sample;
    std::string ini;
    const std::string iniName = FindFolderName(dir, package::kIniEntryName);
    std::vector<uint8_t> bytes;
    if (!iniName.empty() && ReadWholeFile(JoinPath(dir, iniName), &bytes, kIniLimit))
        ini.assign(bytes.begin(), bytes.end());
    // The name and version the build stores, --set values included.
    OverriddenText overridden;
    Finding refused;  // reported by the build's own reading
    // If the overrides are refused, the text as read from the folder is used, so the check still
    // has a sample.
    if (ApplyOverrides(ini, package::kIniEntryName, 0, &overridden, &refused)) ini = overridden.text;
    const PackageSettings settings = ReadPackageSettings(ini);
    sample.appName = settings.appName;
    sample.appVersion = settings.appVersion;
    sample.deviceKind = settings.deviceKindIndex;
    sample.notice = notice;
    return sample;
}

// Writes the code page, the number of texts, then for each given key its index, its bytes and a
// NUL, with 16-bit numbers in little-endian order. A single text "OK" for key 3 gives 00 00 01 00
// 03 00 4F 4B 00.
std::vector<uint8_t> PackTextSet(const PackedTextSet& set) {
    std::vector<uint8_t> out;
    bool ascii = true;
    uint16_t count = 0;
    // A first pass, since the count and the code page stand before the texts. Both loops must skip
    // the same keys, or the count would not match what follows.
    for (int k = 0; k < SetupTextKeyCount; ++k) {
        if (!set.given[k]) continue;
        ascii = ascii && AllAscii(set.texts[k]);
        ++count;
    }
    // Code page 0 says that all texts are ASCII and read the same in any code page. One text with
    // a high byte is enough to store the real one.
    AppendLe16(&out, ascii ? 0 : static_cast<uint16_t>(set.codePage));
    AppendLe16(&out, count);
    for (int k = 0; k < SetupTextKeyCount; ++k) {
        if (!set.given[k]) continue;
        // The key's index is what is stored, not its name, so reordering the keys would change the
        // meaning of sets already packed.
        AppendLe16(&out, static_cast<uint16_t>(k));
        out.insert(out.end(), set.texts[k].begin(), set.texts[k].end());
        out.push_back(0);
    }
    return out;
}

// A count, then one language id per set in the order of `sets`: 0x0407 and 0x040C give 02 00 07 04
// 0C 04. That order is the only link between an id and its data.
std::vector<uint8_t> PackTextSetIndex(const std::vector<PackedTextSet>& sets) {
    std::vector<uint8_t> out;
    AppendLe16(&out, static_cast<uint16_t>(sets.size()));
    for (const PackedTextSet& set : sets) AppendLe16(&out, set.language);
    return out;
}

// Checks the packed bytes by parsing them back, not the sets they were made from. `languages` and
// `data` belong together by position.
void CheckPackedTextSets(const std::vector<uint16_t>& languages,
                         const std::vector<std::vector<uint8_t>>& data, const TextSample& sample,
                         std::vector<Finding>* findings) {
    // Indexed by the TextSetResult of ParseTextSet, so the order must follow that enum, and a new
    // result needs its words here.
    const char* faults[] = {"", "ends inside a text", "holds a text longer than its buffer",
                            "gives a text twice"};
    for (size_t i = 0; i < languages.size(); ++i) {
        char id[8];
        // A 16-bit id takes at most "0x" and four digits, 7 bytes with the NUL.
        snprintf(id, sizeof id, "0x%04X", languages[i]);
        const std::string name = std::string("the setup's texts for language ") + id;
        // The size is tested first, as `data` may be shorter than `languages`. A faulty set is
        // reported and skipped, and the others are still checked.
        if (i >= data.size() || data[i].empty()) {
            Add(findings, Severity::Problem, "text-set-missing",
                name + " are listed but not there: the setup shows its English instead");
            continue;
        }
        SetupTextSet parsed{};
        TextSetResult result = ParseTextSet(data[i].data(), data[i].size(), &parsed);
        if (result != TextSetOk) {
            Add(findings, Severity::Problem, "text-set-damaged",
                name + std::string(": the set ") + faults[result] + "; the setup shows its English instead");
            continue;
        }
        // Turns the parsed set back into the form that CheckTextSetWidths takes. No file or line
        // is known here, so `whereFile` is left unset and WarnAbout names the language by `where`.
        PackedTextSet set;
        set.code = id;
        set.language = languages[i];
        set.codePage = parsed.codePage;
        for (int k = 0; k < SetupTextKeyCount; ++k) {
            // A null entry is a key the set does not give; it stays unset and is measured as the
            // built-in English.
            if (parsed.texts[k] == nullptr) continue;
            set.texts[k] = parsed.texts[k];
            set.given[k] = true;
            set.where[k] = name;
            const uint8_t found = SetupTextSlotsIn(parsed.texts[k], nullptr);
            // The same slot rules as in TakeText, but on packed text there is no line to point at,
            // and a foreign slot is only a warning here.
            if (uint8_t missing = SetupTextTable[k].slots & ~found)
                Add(findings, Severity::Problem, "slot-missing",
                    name + ": " + SetupTextTable[k].key + " lacks " + SlotList(missing));
            for (const std::string& foreign : ForeignSlots(parsed.texts[k], SetupTextTable[k].slots))
                Add(findings, Severity::Warning, "slot-unknown",
                    name + ": " + SetupTextTable[k].key + ": " + foreign +
                        " is not a slot of this text; it shows as written");
        }
        // A set with code page 0 is ASCII by PackTextSet's rule, so its own texts can be measured
        // without a table.
        CheckTextSetWidths(set, sample, findings);
    }
}

}  // namespace cepack
