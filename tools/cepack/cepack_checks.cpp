// The package checks shared by build and verify.
#include "cepack_checks.h"

#include <algorithm>

#include "cepack_archive.h"
#include "common/byte_order.h"
#include "device/app_manager.h"
#include "ini_reader.h"
#include "text_encoding.h"
#include "payload/archive.h"
#include "setup/device_kinds.h"
#include "setup/package_info.h"
#include "ui/setup_bitmap.h"

namespace cepack {

namespace {

// Judges a package's names, settings, bitmap and compression, and collects the results as findings
// with a severity. CheckPackageContent is the centre: it derives the settings through the setup's
// own functions, then compares them with the entries present and with the sections the application
// manager reads. One mistake should give one finding, so much of the code tracks what has been
// said already: AppInfoLines records the findings that explain an absent key, and consequences of
// a misspelt key are held back and merged into its finding at the end. That merging uses indexes,
// so findings may be appended but not removed or reordered meanwhile.
void Add(std::vector<Finding>* findings, Severity severity, const std::string& text) {
    findings->push_back(Finding{severity, text});
}

// Matches names the way the archive does. The pointer leads into content.items and is valid as
// long as that list is unchanged; null means no such entry.
const PackageItem* FindItem(const PackageContent& content, const std::string& name) {
    for (const PackageItem& item : content.items)
        if (ArchiveNamesEqual(item.name.c_str(), name.c_str())) return &item;
    return nullptr;
}

std::string Quoted(const std::string& s) { return "\"" + s + "\""; }

// Text that GetPrivateProfileString can read: no NUL bytes and no control
// characters beyond tabs and line ends.
bool LooksLikeText(const std::string& text) {
    // The loop variable is unsigned so that bytes from 0x80 up, the letters of an ANSI code page,
    // do not turn negative and count as control characters. 0x1A passes as the old DOS end-of-file
    // mark.
    for (unsigned char c : text)
        if (c == 0 || (c < 0x20 && c != '\t' && c != '\r' && c != '\n' && c != 0x1A)) return false;
    return true;
}

const char* BitmapCheckText(SetupBitmapCheck check) {
    switch (check) {
        // An empty text means no problem, which is also what SetupBitmapProblem returns for a good
        // file.
        case BitmapOk: return "";
        case BitmapHeaderTruncated: return "shorter than its bitmap headers";
        case BitmapHeaderSizeAbsurd: return "its info header is not one of 40 to 124 bytes";
        case BitmapUnsupported: return "its bit depth, compression or size is one the setup cannot convert";
        case BitmapTableTruncated: return "its colour table runs past the end of the file";
        case BitmapBitsTruncated: return "its pixel rows run past the end of the file";
    }
    // Reached just for a value outside the listed cases. The switch has no default, so a compiler
    // can warn when a new result is not handled.
    return "unreadable";
}

}  // namespace

bool HasProblem(const std::vector<Finding>& findings) {
    for (const Finding& f : findings)
        if (f.severity == Severity::Problem) return true;
    return false;
}

// A name gets at most one finding: one with a bad length or form is not compared with the names
// before it. It stays in the list, though, so later names are still compared with it.
void CheckEntryNames(const std::vector<std::string>& names, std::vector<Finding>* findings) {
    for (size_t i = 0; i < names.size(); ++i) {
        const std::string& name = names[i];
        if (name.empty() || name.size() > archive::kMaxNameLength) {
            Add(findings, Severity::Problem,
                Quoted(name) + ": a name holds 1 to 31 characters, this one " + std::to_string(name.size()));
            continue;
        }
        if (!IsPlainEntryName(name.c_str())) {
            Add(findings, Severity::Problem,
                Quoted(name) + ": not a plain file name (a path, a wildcard, a character Windows refuses, a final dot or blank, or a device name such as CON or COM1); the setup never writes it");
            continue;
        }
        // Looking at earlier names alone reports a pair once. With "a.cab", "A.CAB" and "A.cab"
        // the second and the third are each reported against the first, and the break keeps the
        // third from being reported against the second too.
        for (size_t j = 0; j < i; ++j) {
            if (ArchiveNamesEqual(names[j].c_str(), name.c_str())) {
                Add(findings, Severity::Problem,
                    Quoted(names[j]) + " and " + Quoted(name) +
                        " differ only in case; the setup writes both to one file");
                break;
            }
        }
    }
}

std::string SetupBitmapProblem(const std::vector<uint8_t>& file) {
    // This comes first because the code below depends on it: the signature, the offset field at
    // bytes 10 to 13 and the subtraction that gives the block's length all need a full file
    // header.
    if (file.size() < bitmap::kFileHeaderSize + 4) return "shorter than its bitmap headers";
    if (file[0] != 'B' || file[1] != 'M') return "not a Windows bitmap (no \"BM\" signature)";
    SetupBitmapLayout layout;
    SetupBitmapCheck check = SetupBitmapLayoutFromBlock(
        file.data() + bitmap::kFileHeaderSize, file.size() - bitmap::kFileHeaderSize, &layout);
    if (check != BitmapOk) return BitmapCheckText(check);
    // The setup takes the bits from right after the colour table, whatever the
    // file header says.
    uint32_t declared = ReadLe32(file.data() + 10);
    // bitsOffset counts from the end of the file header, so the header's size is added to compare
    // it with the declared offset. A 40-byte info header with 256 colours of 4 bytes gives 14 + 40
    // + 1024 = 1078.
    uint32_t used = bitmap::kFileHeaderSize + layout.bitsOffset;
    if (declared != used)
        return "its file header puts the pixels at byte " + std::to_string(declared) +
               ", but the setup takes them from byte " + std::to_string(used) +
               " (right after the colour table)";
    return "";
}

// Returns the candidate that `word` most likely misspells, or an empty string when none is close
// enough. Case is ignored, for ASCII letters only.
std::string NearestName(const std::string& word, const std::vector<std::string>& candidates) {
    auto lower = [](std::string t) {
        for (char& c : t)
            if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
        return t;
    };
    const std::string a = lower(word);
    std::string best;
    // One more than the largest distance allowed below, so the first acceptable candidate is
    // taken.
    size_t bestDistance = 3;
    for (const std::string& candidate : candidates) {
        const std::string b = lower(candidate);
        // Edit distance with swaps of neighbours counted as one edit.
        std::vector<std::vector<size_t>> d(a.size() + 1, std::vector<size_t>(b.size() + 1));
        // The first column and row are the cost of deleting or inserting a whole prefix. Cell
        // d[i][j] then holds the distance between the first i letters of one word and the first j
        // of the other.
        for (size_t i = 0; i <= a.size(); ++i) d[i][0] = i;
        for (size_t j = 0; j <= b.size(); ++j) d[0][j] = j;
        for (size_t i = 1; i <= a.size(); ++i)
            for (size_t j = 1; j <= b.size(); ++j) {
                size_t cost = a[i - 1] == b[j - 1] ? 0 : 1;
                d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + cost});
                // Two neighbouring letters in swapped order cost one edit instead of two
                // replacements: "Nmae" is at distance 1 from "Name". The bounds keep i - 2 and j -
                // 2 from going below zero.
                if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1])
                    d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
            }
        size_t distance = d[a.size()][b.size()];
        // Short keys get less room, or unrelated words would match: with two edits, "CXY" would
        // pass for "CAB".
        size_t allowed = b.size() <= 3 ? 1 : 2;
        // Distance 0 is the name itself, perhaps in other case, and no misspelling. The strict
        // comparison keeps the earlier candidate when two are equally near.
        if (distance > 0 && distance <= allowed && distance < bestDistance) {
            best = candidate;
            bestDistance = distance;
        }
    }
    return best;
}

void MakeWarningsProblems(std::vector<Finding>* findings) {
    // After this, HasProblem is true for any list that is not empty.
    for (Finding& f : *findings) f.severity = Severity::Problem;
}

namespace {

void AddAt(std::vector<Finding>* findings, Severity severity, uint32_t line, const std::string& text) {
    findings->push_back(Finding{severity, text, line});
}

std::vector<std::string> AppInfoKeys() {
    std::vector<std::string> keys;
    for (int k = 0; k < AppInfoKeyCount; ++k) keys.push_back(PackageKeyName(AppInfoKey(k)));
    // Machine is not one of the AppInfoKey values, as it is read as a number, so it has to be
    // added by hand. Without it a correct Machine line would be called unknown.
    keys.push_back(package::kMachineKey);
    return keys;
}

bool HasValue(const IniSection* section, const char* key) {
    // A null section counts as having no value, so callers need not test for it. A key written
    // without '=' has none either, though IniFindEntry finds it.
    const IniEntry* e = section ? IniFindEntry(*section, key) : nullptr;
    return e && e->hasValue;
}

// Lets a text from WithoutKey, which starts in lower case to follow a colon or semicolon, also
// open a sentence.
std::string Capitalised(std::string text) {
    if (!text.empty() && text[0] >= 'a' && text[0] <= 'z') text[0] = char(text[0] - 'a' + 'A');
    return text;
}

// What the user sees without a key, for its finding.
std::string WithoutKey(const std::string& key, const std::string& dependents) {
    // The consequences in `dependents` are added for Name alone, because other keys fall back on
    // the Name and not the reverse.
    if (IniNamesEqual(key, "Name"))
        return "without Name the setup shows \"" + std::string(package::kTitleDefault) +
               "\" as the application's name" + dependents;
    if (IniNamesEqual(key, "Ver"))
        return "without Ver the welcome text says \"version " + std::string(package::kVersionDefault) + "\"";
    if (IniNamesEqual(key, package::kMachineKey)) {
        const DeviceKind& kind = DeviceKindAt(package::kDefaultDeviceKindIndex);
        return "without Machine the setup installs for " + std::string(kind.displayName) + " (Machine " +
               std::to_string(package::kDefaultDeviceKindIndex) + ")";
    }
    // Reached by the remaining keys, ZDX and CAB among them, which take the Name as their default.
    return "without " + key + " the setup takes the Name in its place";
}

// The lines of Setup.ini that the setup reads differently from what the
// publisher most likely meant: unknown and repeated keys, repeated
// sections, headers without ']', text outside any section. Returns the
// [AppInfo] section the setup reads (null when there is none).
struct AppInfoLines {
    const IniSection* section = nullptr;
    // CheckPackageContent fills this before it calls CheckSetupIniLines. AbsenceSeverity reads an
    // empty text as "nothing else depends on Name".
    std::string dependents;              // what else takes "(title)" without Name
    // Known keys whose absence a finding explains, with that finding's index.
    std::vector<std::pair<std::string, size_t>> absenceSaid;
};

// Without Name, a defaulted ZDX or CAB makes the setup look for "(title)"
// files: a problem, not a doubtful point.
Severity AbsenceSeverity(const std::string& key, const AppInfoLines& app) {
    // With ZDX and CAB both given, a missing Name spoils just the displayed title and is a
    // warning. With either one defaulted it is a problem.
    return IniNamesEqual(key, "Name") && !app.dependents.empty() ? Severity::Problem : Severity::Warning;
}

// Expects app->dependents to be filled in. Without an [AppInfo] section it still reports repeated
// sections and stray lines, then stops before the checks on keys.
void CheckSetupIniLines(const IniDocument& doc, AppInfoLines* app, std::vector<Finding>* findings) {
    const std::vector<std::string> known = AppInfoKeys();
    const IniSection* first = IniFindSection(doc, package::kSection);
    app->section = first;

    // Repeated sections: only the first is read.
    for (size_t i = 0; i < doc.sections.size(); ++i) {
        const IniSection& s = doc.sections[i];
        // The entry without a header holds the lines before the first section, so it cannot be a
        // repeat.
        if (!s.hasHeader) continue;
        for (size_t j = 0; j < i; ++j) {
            const IniSection& earlier = doc.sections[j];
            if (earlier.hasHeader && IniNamesEqual(earlier.name, s.name.c_str())) {
                AddAt(findings, Severity::Warning, s.line,
                      "[" + s.name + "] again (first on line " + std::to_string(earlier.line) +
                          "): the setup reads only the first, so the " + std::to_string(s.entries.size()) +
                          " key line" + (s.entries.size() == 1 ? "" : "s") + " below this one are never read");
                // The first match is the section the setup reads. Stopping there makes a third
                // [AppInfo] point to that one and not to the second.
                break;
            }
        }
    }

    // Key lines before any section (those after a header without ']' are
    // that header's finding).
    for (const IniEntry& e : doc.sections[0].entries) {
        bool afterHeader = false;
        // The comparison includes the line itself because the parser also keeps an unclosed header
        // as an entry. The flag then ends the loop, since the entries after it are covered by that
        // header's finding too.
        for (uint32_t line : doc.unclosedHeaders) afterHeader = afterHeader || line <= e.line;
        if (afterHeader) break;
        AddAt(findings, Severity::Warning, e.line, Quoted(e.key) + " stands before any section: nobody reads it");
    }

    // Headers without ']' (the missing-[AppInfo] finding covers the one that
    // was meant to open it).
    for (uint32_t line : doc.unclosedHeaders) {
        if (!first) continue;
        AddAt(findings, Severity::Warning, line,
              "a section header without its closing ']': the setup opens no section here and reads the "
              "lines below as part of the section before");
    }

    if (!first) return;
    // Within [AppInfo]: repeated keys, lines without '=', unknown keys (with
    // the key they most likely meant, merged with that key's absence).
    for (size_t i = 0; i < first->entries.size(); ++i) {
        const IniEntry& e = first->entries[i];
        bool isHeaderLine = false;
        // An unclosed header inside [AppInfo] is among its entries. It has its own finding from
        // above and must not be reported again as an unknown key.
        for (uint32_t line : doc.unclosedHeaders) isHeaderLine = isHeaderLine || line == e.line;
        if (isHeaderLine) continue;
        const IniEntry* firstOfKey = IniFindEntry(*first, e.key.c_str());
        // IniFindEntry returns the first entry with this key, so another address means that `e`
        // repeats an earlier one. The addresses are compared because two entries can have equal
        // text.
        if (firstOfKey != &e) {
            AddAt(findings, Severity::Warning, e.line,
                  e.key + " given again (first on line " + std::to_string(firstOfKey->line) +
                      "): the setup uses the first" +
                      (firstOfKey->hasValue ? ", " + Quoted(IniValueAsRead(*firstOfKey)) : std::string()));
            continue;
        }
        bool isKnown = false;
        for (const std::string& k : known) isKnown = isKnown || IniNamesEqual(e.key, k.c_str());
        // A known key without '=' counts as absent. One with a value is searched for a ';' after a
        // blank or tab, so "a;b" passes and "Demo ;note" is reported.
        if (isKnown) {
            if (!e.hasValue) {
                bool name = IniNamesEqual(e.key, "Name");
                // The index is taken before the finding is added, so it is the place the new
                // finding is about to get. The merging step at the end of CheckPackageContent
                // relies on that.
                app->absenceSaid.push_back({e.key, findings->size()});
                AddAt(findings, AbsenceSeverity(e.key, *app), e.line,
                      Quoted(e.key) + " has no '=': the setup reads it as missing; " +
                          WithoutKey(e.key, name ? app->dependents : ""));
            }
            else if (e.value.find(" ;") != std::string::npos || e.value.find("\t;") != std::string::npos)
                AddAt(findings, Severity::Warning, e.line,
                      e.key + ": a ';' after the value does not start a comment; the setup reads all of " +
                          Quoted(IniValueAsRead(e)));
            continue;
        }
        std::string meant = NearestName(e.key, known);
        // If the key that was meant has no value, the misspelling explains why, and both go into
        // one finding: "Nmae=Demo" without a Name line. If it has one, the stray line does no more
        // than go unread.
        if (!meant.empty() && !HasValue(first, meant.c_str())) {
            bool name = IniNamesEqual(meant, "Name");
            app->absenceSaid.push_back({meant, findings->size()});
            AddAt(findings, AbsenceSeverity(meant, *app), e.line,
                  "unknown key " + Quoted(e.key) + " in [" + package::kSection + "]; did you mean " + meant +
                      "? " + Capitalised(WithoutKey(meant, name ? app->dependents : "")));
        } else if (!meant.empty()) {
            AddAt(findings, Severity::Warning, e.line,
                  "unknown key " + Quoted(e.key) + " in [" + package::kSection + "] (did you mean " + meant +
                      "?): the setup never reads it");
        } else {
            AddAt(findings, Severity::Warning, e.line,
                  "unknown key " + Quoted(e.key) + " in [" + package::kSection + "]: the setup never reads it");
        }
    }
}

}  // namespace

// Fills in the settings even when Setup.ini is missing or unreadable, because the caller gets them
// in either case. The order of the steps matters: settings first, then the INI's own lines, then
// the files that follow from the settings, and last the merging of held-back findings.
PackageSettings CheckPackageContent(const PackageContent& content, std::vector<Finding>* findings) {
    PackageSettings s;
    const std::string& ini = content.iniText;
    // A missing file is parsed as empty text, so the settings below take their defaults by the
    // same path as for an INI without keys.
    const IniDocument doc = IniParse(content.haveIni ? ini : std::string());
    bool readable = content.haveIni && LooksLikeText(ini);
    if (!content.haveIni) {
        Add(findings, Severity::Problem,
            "no Setup.ini entry: the setup runs with \"(title)\" and \"(ver)\" and finds no CAB files to stage");
    } else if (!readable) {
        // UTF-16 gets here because its ASCII letters carry NUL bytes, which LooksLikeText refuses.
        // It is named separately as the build can convert it.
        TextEncoding encoding = DetectTextEncoding(std::vector<uint8_t>(ini.begin(), ini.end()));
        if (encoding == TextEncoding::Utf16Le || encoding == TextEncoding::Utf16Be)
            Add(findings, Severity::Problem,
                std::string("Setup.ini is ") + TextEncodingName(encoding) +
                    " text: the setup reads 8-bit text in the ANSI code page (cepack build converts it)");
        else
            Add(findings, Severity::Problem,
                "Setup.ini is not plain INI text (is it compressed?): the setup reads it stored plain");
    } else {
        // A byte order mark is a problem because it damages the first line, which may be the
        // section header. UTF-8 without the mark is a warning, as its ASCII keys and headers still
        // read correctly.
        TextEncoding encoding = DetectTextEncoding(std::vector<uint8_t>(ini.begin(), ini.end()));
        if (encoding == TextEncoding::Utf8Bom)
            Add(findings, Severity::Problem,
                "Setup.ini starts with a UTF-8 byte order mark: the setup reads 8-bit text in the ANSI code "
                "page, where the mark spoils the first line (cepack build converts it)");
        else if (encoding == TextEncoding::Utf8)
            Add(findings, Severity::Warning,
                "Setup.ini holds UTF-8 text: the setup reads it in the ANSI code page, so every non-ASCII "
                "letter shows as two or three others (cepack build converts it)");
    }

    // Settings exactly as the setup reads them, through the setup's own
    // defaults and cuts.
    const IniSection* app = IniFindSection(doc, package::kSection);
    // appValues holds pointers into these strings, so they must not be changed or go out of scope
    // before PackageInfoFromValues has run and the length check below has used them.
    std::string values[AppInfoKeyCount];
    AppInfoValues appValues{};
    for (int k = 0; k < AppInfoKeyCount; ++k) {
        const IniEntry* e = app ? IniFindEntry(*app, PackageKeyName(AppInfoKey(k))) : nullptr;
        // A key that is absent or has no '=' leaves its pointer null, which keeps it apart from a
        // key with an empty value.
        if (e && e->hasValue) {
            values[k] = IniValueAsRead(*e);
            appValues.text[k] = values[k].c_str();
        }
    }
    const IniEntry* machineEntry = app ? IniFindEntry(*app, package::kMachineKey) : nullptr;
    std::string machineText = machineEntry && machineEntry->hasValue ? IniValueAsRead(*machineEntry) : "";
    // Starts as true so that a Machine that is absent or empty is not also reported as a number
    // that is not plain.
    bool plainMachine = true;
    appValues.hasMachine = machineEntry && machineEntry->hasValue &&
                           IniParseInt(machineText, &appValues.machine, &plainMachine);
    PackageInfo info;
    PackageInfoFromValues(&info, appValues);
    s.appName = info.appName;
    s.dataFileName = info.dataFileName;
    s.cabBase = info.cabBase;
    s.appVersion = info.appVersion;
    // The number is kept as written even when it lies outside the table, so that the range check
    // further down can report it.
    s.machine = appValues.hasMachine ? appValues.machine : package::kDefaultDeviceKindIndex;
    const DeviceKind& kind = DeviceKindAt(s.machine);
    s.deviceKindName = kind.displayName;
    for (int i = 0; i < kind.suffixCount; ++i) {
        char name[handoff::kBufferCapacity];
        // A CAB name that cannot be built is left out of cabNames, so the checks below look for
        // fewer files. An unusable base is reported through its own check.
        if (BuildCabEntryName(name, sizeof name, s.cabBase.c_str(), kind.cabSuffixes[i]) == HandOffOk)
            s.cabNames.push_back(name);
    }

    // The settings are complete by now. Checking the lines of unreadable text would only bury the
    // finding already made.
    if (!readable) return s;

    // One finding for a missing [AppInfo]: every value then takes its
    // default, and nothing that follows from them is worth a line of its own.
    if (!app) {
        // This is the plainest of three explanations. An unclosed header replaces it, and a
        // section whose name is close to AppInfo, such as "[AppInof]", replaces both.
        std::string why = "Setup.ini has no [AppInfo] section";
        uint32_t line = 0;
        std::vector<std::string> names;
        for (const IniSection& sec : doc.sections)
            if (sec.hasHeader) names.push_back(sec.name);
        std::string meant;
        // The first section that resembles AppInfo wins, and its line is used for the finding.
        for (const IniSection& sec : doc.sections)
            if (sec.hasHeader && meant.empty() && !NearestName(sec.name, {package::kSection}).empty()) {
                meant = sec.name;
                line = sec.line;
            }
        for (uint32_t header : doc.unclosedHeaders) {
            for (const IniSection& sec : doc.sections)
                for (const IniEntry& e : sec.entries)
                    if (e.line == header && line == 0) {
                        line = header;
                        why = Quoted(e.key) + " lacks its closing ']', so Setup.ini has no [AppInfo] section";
                    }
        }
        if (!meant.empty()) why = "[" + meant + "] is not [AppInfo] (did you mean [AppInfo]?), so Setup.ini has no [AppInfo] section";
        AddAt(findings, Severity::Problem, line,
              why + ": the setup shows \"(title)\" and \"(ver)\" and looks for \"(title)\" files");
    }

    AppInfoLines lines;
    // Without Name, a missing ZDX or CAB takes "(title)" as well.
    bool zdxDefault = !HasValue(app, "ZDX"), cabDefault = !HasValue(app, "CAB");
    // Builds the end of a sentence. With both keys missing it reads: and looks for the data file
    // "(title)" and the CAB files "(title).*.CAB".
    if (zdxDefault || cabDefault) {
        lines.dependents = " and looks for";
        if (zdxDefault) lines.dependents += " the data file \"" + std::string(package::kTitleDefault) + "\"";
        if (zdxDefault && cabDefault) lines.dependents += " and";
        if (cabDefault) lines.dependents += " the CAB files \"" + std::string(package::kTitleDefault) + ".*.CAB\"";
    }
    // This must follow the block above, because the severity of a missing Name depends on the
    // dependents.
    CheckSetupIniLines(doc, &lines, findings);
    bool nameMissing = app && !HasValue(app, "Name");
    // Tells whether a line finding has already explained the absence of this key, either as a
    // misspelling or as a key without '='.
    auto said = [&](const char* key) {
        for (const auto& k : lines.absenceSaid)
            if (IniNamesEqual(k.first, key)) return true;
        return false;
    };
    // These two cover a key with no trace in the section at all. There is no line of its own to
    // show, so the finding points to the section header.
    if (app && nameMissing && !said("Name"))
        AddAt(findings, AbsenceSeverity("Name", lines), app->line,
              "[AppInfo] has no Name: " + WithoutKey("Name", lines.dependents));
    if (app && !HasValue(app, "Ver") && !said("Ver"))
        AddAt(findings, Severity::Warning, app->line, "[AppInfo] has no Ver: " + WithoutKey("Ver", ""));
    // Whatever depends on a defaulted "(title)", or on a key whose absence
    // (as a misspelling) was reported, was said already.
    bool titleFiles = !app || (nameMissing && !lines.dependents.empty());
    bool kindSaid = said(package::kMachineKey), cabSaid = said("CAB"), zdxSaid = said("ZDX");

    for (int k = 0; k < AppInfoKeyCount; ++k) {
        const char* key = PackageKeyName(AppInfoKey(k));
        uint32_t capacity = uint32_t(PackageFieldCapacity(AppInfoKey(k)));
        // The capacity includes the NUL, so a field of 16 keeps 15 characters. Defaults are not
        // measured, as their pointer is null.
        if (!appValues.text[k] || values[k].size() <= capacity - 1) continue;
        AddAt(findings, Severity::Warning, IniLineOf(doc, package::kSection, key),
              std::string(key) + " is " + std::to_string(values[k].size()) + " characters; the setup keeps " +
                  std::to_string(capacity - 1) + ": " + Quoted(values[k].substr(0, capacity - 1)));
    }

    uint32_t machineLine = machineEntry ? machineEntry->line : 0;
    if (machineEntry && machineEntry->hasValue && !appValues.hasMachine)
        AddAt(findings, Severity::Warning, machineLine,
              "Machine is empty; the setup takes " + std::to_string(package::kDefaultDeviceKindIndex) + " (" +
                  kind.displayName + ")");
    else if (appValues.hasMachine && !plainMachine)
        AddAt(findings, Severity::Warning, machineLine,
              "Machine " + Quoted(machineText) + " is not a plain number; the setup reads it as " +
                  std::to_string(s.machine));
    // Stands apart from the chain above because a value can be both malformed and out of range. An
    // absent Machine passes, since s.machine then holds the default index.
    if (DeviceKindIndexOrDefault(s.machine) != s.machine)
        AddAt(findings, Severity::Problem, machineLine,
              "Machine " + std::to_string(s.machine) + " is outside the device kind table (0 to " +
                  std::to_string(devicekind::kCount - 1) + "); the setup would fall back to " +
                  std::to_string(devicekind::kDefaultIndex) + " (" + kind.displayName + ")");

    // The device data file, pushed to the device before the licence is shown.
    uint32_t zdxLine = IniLineOf(doc, package::kSection, "ZDX");
    std::string zdxOrigin = !zdxDefault ? "ZDX" : "ZDX (by default the Name)";
    // What follows from a key reported as misspelt goes here instead: it is
    // the same mistake, and only decides how bad that mistake is.
    std::vector<Finding> hidden;
    // With "ZXD=app.zdx" the data file falls back to the Name and is probably not found. That
    // result goes to `hidden`, because the misspelt line is the real mistake.
    std::vector<Finding>* zdxSink = zdxSaid ? &hidden : findings;
    // A misspelt Machine counts here too: the device kind decides the CAB suffixes, so a wrong
    // kind makes the wrong CAB files look missing.
    std::vector<Finding>* cabSink = kindSaid || cabSaid ? &hidden : findings;
    // Skipped when the data file's name is the "(title)" default that was reported before. A ZDX
    // that is given is checked even without a Name.
    if (!zdxDefault || !titleFiles) {
        // The form is tested before the lookup, so a path in ZDX is reported as such and not as a
        // missing entry.
        if (!IsPlainEntryName(s.dataFileName.c_str()))
            AddAt(zdxSink, Severity::Problem, zdxLine,
                  zdxOrigin + " " + Quoted(s.dataFileName) + " is not a plain file name of 1 to 31 characters");
        else if (!FindItem(content, s.dataFileName))
            AddAt(zdxSink, Severity::Problem, zdxLine,
                  "no entry " + Quoted(s.dataFileName) + " for the device data file named by " + zdxOrigin +
                      ": the setup would push nothing to the device");
    }

    // Bitmap faults stay warnings, as they cost the logo and not the installation. A bitmap that
    // is present but could not be read adds nothing here.
    if (!content.haveBitmap)
        Add(findings, Severity::Warning, "no Setup.bmp: the welcome dialog shows no logo");
    else if (content.bitmapReadable) {
        std::string why = SetupBitmapProblem(content.bitmap);
        if (!why.empty())
            Add(findings, Severity::Warning,
                "Setup.bmp cannot be shown (" + why + "): the welcome dialog shows no logo");
    }

    // The CAB files the hand-off stages for this device kind.
    bool cabsTitled = cabDefault && titleFiles;
    // The staging folder is named after the base too: a base that is not a
    // plain file name stages nothing.
    if (!cabsTitled && !IsPlainFileName(s.cabBase.c_str()))
        AddAt(cabSink, Severity::Problem, IniLineOf(doc, package::kSection, "CAB"),
              std::string(cabDefault ? "CAB (by default the Name)" : "CAB") + " " + Quoted(s.cabBase) +
                  " is not a plain file name: the setup stages nothing under it and stops with \"Can not copy one "
                  "for more file(s) needed for setup\"");
    else if (!cabsTitled)
        for (const std::string& name : s.cabNames)
            if (!FindItem(content, name))
                AddAt(cabSink, Severity::Problem, IniLineOf(doc, package::kSection, "CAB"),
                      "no entry " + Quoted(name) + " for device kind " + kind.displayName +
                          ": the setup would stop with \"Can not copy one for more file(s) needed for setup\"");

    // What the application manager reads from the staged Setup.ini.
    std::vector<std::string> sectionNames;
    for (const IniSection& sec : doc.sections)
        if (sec.hasHeader) sectionNames.push_back(sec.name);
    // Adds a hint to a finding about a missing section, or nothing when no section name is close.
    // An exact match yields nothing either, as NearestName refuses distance 0.
    auto didYouMean = [&](const std::string& wanted) {
        std::string meant = NearestName(wanted, sectionNames);
        return meant.empty() ? std::string() : " (did you mean [" + wanted + "] for [" + meant + "]?)";
    };
    // Follows the chain from [CEAppManager] through Component to the section it names and its
    // CabFiles. Each step yields null or an empty text if the one before failed, so the tests
    // below report just the first broken link.
    const IniSection* appManager = IniFindSection(doc, "CEAppManager");
    const IniEntry* componentEntry = appManager ? IniFindEntry(*appManager, "Component") : nullptr;
    std::string component = componentEntry && componentEntry->hasValue ? IniValueAsRead(*componentEntry) : "";
    const IniSection* componentSection = component.empty() ? nullptr : IniFindSection(doc, component.c_str());
    const IniEntry* cabFilesEntry = componentSection ? IniFindEntry(*componentSection, "CabFiles") : nullptr;
    if (!appManager) {
        Add(findings, Severity::Problem,
            "Setup.ini has no [CEAppManager] section" + didYouMean("CEAppManager") +
                ": the application manager would have nothing to install");
    } else if (component.empty()) {
        // Points to the Component line when there is one, otherwise to the section header.
        AddAt(findings, Severity::Problem, componentEntry ? componentEntry->line : appManager->line,
              "[CEAppManager] names no Component: the application manager would have nothing to install");
    } else if (!componentSection) {
        AddAt(findings, Severity::Problem, componentEntry->line,
              "[CEAppManager] Component " + Quoted(component) + " names no section of Setup.ini" +
                  didYouMean(component));
    } else if (!cabFilesEntry || !cabFilesEntry->hasValue) {
        AddAt(findings, Severity::Problem, componentSection->line, "[" + component + "] has no CabFiles list");
    } else if (!cabsTitled) {
        // The two lists are compared both ways, with different weight. A listed CAB that is not
        // staged is a problem for the application manager; a staged CAB that is not listed is
        // merely left uninstalled.
        std::vector<std::string> listed = IniSplitList(IniValueAsRead(*cabFilesEntry));
        for (const std::string& name : listed) {
            bool staged = false;
            for (const std::string& c : s.cabNames)
                if (ArchiveNamesEqual(c.c_str(), name.c_str())) staged = true;
            if (!staged)
                AddAt(cabSink, Severity::Problem, cabFilesEntry->line,
                      "[" + component + "] CabFiles lists " + Quoted(name) +
                          ", which the setup does not stage for " + kind.displayName +
                          ": the application manager would not find it");
        }
        for (const std::string& c : s.cabNames) {
            bool inList = false;
            for (const std::string& name : listed)
                if (ArchiveNamesEqual(c.c_str(), name.c_str())) inList = true;
            if (!inList)
                AddAt(cabSink, Severity::Warning, cabFilesEntry->line,
                      Quoted(c) + " is staged but not listed in [" + component +
                          "] CabFiles: the application manager would not install it");
        }
    }

    // Entries the setup never extracts only make the download larger (and
    // the CAB files listed but not staged are reported above).
    if (!titleFiles && hidden.empty() && !kindSaid && !cabSaid && !zdxSaid) {
        std::vector<std::string> listed;
        if (cabFilesEntry && cabFilesEntry->hasValue) listed = IniSplitList(IniValueAsRead(*cabFilesEntry));
        for (const PackageItem& item : content.items) {
            const char* n = item.name.c_str();
            bool read = ArchiveNamesEqual(n, "Setup.ini") || ArchiveNamesEqual(n, "Setup.bmp") ||
                        ArchiveNamesEqual(n, s.dataFileName.c_str());
            for (const std::string& c : s.cabNames) read = read || ArchiveNamesEqual(n, c.c_str());
            // CAB files that are listed but not staged count as read here, since they have their
            // own finding above.
            for (const std::string& c : listed) read = read || ArchiveNamesEqual(n, c.c_str());
            if (!read)
                Add(findings, Severity::Warning,
                    "entry " + Quoted(item.name) + " is never read by the setup (it is not Setup.ini, Setup.bmp, "
                    "the data file or a CAB file of " + kind.displayName + "): it only makes the setup larger");
        }
    }

    // A slip whose consequences make the setup fail is a problem itself.
    for (const Finding& h : hidden) {
        // Held-back warnings are dropped. The first held-back problem is enough to raise the
        // severity, and the break below keeps further ones from making the text longer.
        if (h.severity != Severity::Problem) continue;
        for (const auto& k : lines.absenceSaid) {
            // Only these three keys send findings to `hidden`, so a misspelt Name or Ver must not
            // be blamed for them.
            if (!IniNamesEqual(k.first, package::kMachineKey) && !IniNamesEqual(k.first, "CAB") &&
                !IniNamesEqual(k.first, "ZDX"))
                continue;
            // The stored index still fits because findings have only been appended since. The
            // result reads as cause and effect: the slip, then "; so no entry ...".
            Finding& f = (*findings)[k.second];
            f.severity = Severity::Problem;
            f.text += "; so " + h.text;
        }
        break;
    }
    return s;
}

void CheckEntriesShrink(const std::vector<PackageItem>& items, std::vector<Finding>* findings) {
    for (const PackageItem& item : items) {
        // Entries that are stored plain by design are not expected to shrink, and for small ones
        // the saving is too little to matter.
        if (IsStoredEntryName(item.name.c_str()) || item.decodedSize < kShrinkWarnFloor) continue;
        // Compares stored / decoded with the percentage by multiplying both sides, which avoids
        // division and rounding. An entry exactly at the limit is reported.
        if (item.storedSize * 100 < item.decodedSize * kShrinkWarnPercent) continue;
        char figures[160];
        // The casts match %llu whatever type the sizes have. An entry of 10000 bytes stored as
        // 9800 reads "9800 bytes stored for 10000 (98.0%)".
        snprintf(figures, sizeof figures, "%llu bytes stored for %llu (%.1f%%)",
                 (unsigned long long)item.storedSize, (unsigned long long)item.decodedSize,
                 100.0 * double(item.storedSize) / double(item.decodedSize));
        size_t n = item.name.size();
        // The length test comes first because stepping back four characters in a shorter name
        // would leave the string. It also demands something before the extension. The result picks
        // the advice: a CAB can be rebuilt without compression, other data cannot be helped that
        // way.
        bool cab = n > 4 && ArchiveNamesEqual(item.name.c_str() + n - 4, ".CAB");
        Add(findings, Severity::Warning,
            Quoted(item.name) + " does not shrink: " + figures +
                (cab ? ". The CAB file looks compressed already (MSZIP or LZX): make it without "
                       "compression (gcab without -z, cabarc -m NONE), which the setup compresses "
                       "better and unpacks faster"
                     : ". Its data looks compressed already: the setup spends time unpacking it "
                       "and saves no space"));
    }
}

}  // namespace cepack
