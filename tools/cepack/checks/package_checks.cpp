// The package checks shared by build and verify.
#include "checks/package_checks.h"

#include "payload/payload_digest.h"

#include <algorithm>

#include "image/setup_archive.h"
#include "common/byte_order.h"
#include "common/setup_texts.h"
#include "package/build_only_files.h"
#include "package/ini_reader.h"
#include "package/text_encoding.h"
#include "device/app_manager.h"
#include "payload/archive.h"
#include "setup/device_kinds.h"
#include "setup/package_info.h"
#include "ui/setup_bitmap.h"

namespace cepack {

namespace {

// A message box text without its heading line and the blank line after it
// ("Setup:\n\n"), as the findings quote it.
std::string MessageWithoutHeading(const char* message) {
    std::string text = message;
    // Only the first blank line counts, so later ones stay in the quoted text. A message without
    // any is returned whole.
    size_t blank = text.find("\n\n");
    return blank == std::string::npos ? text : text.substr(blank + 2);
}

// Returns the first entry whose name matches by the archive's own comparison, or null. The pointer
// goes into content.items, so it holds only while that vector is left unchanged.
const PackageItem* FindItem(const PackageContent& content, const std::string& name) {
    for (const PackageItem& item : content.items)
        if (ArchiveNamesEqual(item.name.c_str(), name.c_str())) return &item;
    return nullptr;
}

// Text that GetPrivateProfileString can read: no NUL bytes and no control
// characters beyond tabs and line ends.
bool LooksLikeText(const std::string& text) {
    // The bytes are taken as unsigned so that letters of 0x80 and above pass as text instead of
    // comparing as negative numbers. UTF-16 text with ASCII letters fails here through its NUL
    // bytes, which CheckSetupIniText relies on. The byte 0x1A is let through as well.
    for (unsigned char c : text)
        if (c == 0 || (c < 0x20 && c != '\t' && c != '\r' && c != '\n' && c != 0x1A)) return false;
    return true;
}

const char* BitmapCheckText(SetupBitmapCheck check) {
    switch (check) {
        case BitmapOk:
            return "";
        case BitmapHeaderTruncated:
            return "shorter than its bitmap headers";
        case BitmapHeaderSizeAbsurd:
            return "its info header is not one of 40 to 124 bytes";
        case BitmapUnsupported:
            return "its bit depth, compression or size is one the setup cannot convert";
        case BitmapTableTruncated:
            return "its colour table runs past the end of the file";
        case BitmapBitsTruncated:
            return "its pixel rows run past the end of the file";
    }
    // Reached only by a value outside the enumerators above; keeping the switch without a default
    // lets a compiler warn when a new check result has no text.
    return "unreadable";
}

}  // namespace

// Each name gets at most one finding: its length is tested first, then its form, then a clash with
// an earlier name. Comparing only with earlier names reports a pair once, at its second member.
// With three clashing names the second and the third each get a finding, and both quote the first.
void CheckEntryNames(const std::vector<std::string>& names, std::vector<Finding>* findings) {
    for (size_t i = 0; i < names.size(); ++i) {
        const std::string& name = names[i];
        if (name.empty() || name.size() > archive::kMaxNameLength) {
            // The 31 is written out in the message, so a change of archive::kMaxNameLength needs
            // this text changed too.
            Add(findings, Severity::Problem, "name-length",
                Quoted(name) + ": a name holds 1 to 31 characters, this one " + std::to_string(name.size()));
            continue;
        }
        if (!IsPlainEntryName(name.c_str())) {
            Add(findings, Severity::Problem, "name-not-plain",
                Quoted(name) +
                    ": not a plain file name (a path, a wildcard, a character Windows refuses, a final dot "
                    "or blank, or a device name such as CON or COM1); the setup never writes it");
            continue;
        }
        for (size_t j = 0; j < i; ++j) {
            if (ArchiveNamesEqual(names[j].c_str(), name.c_str())) {
                Add(findings, Severity::Problem, "names-differ-in-case",
                    Quoted(names[j]) + " and " + Quoted(name) +
                        " differ only in case; the setup writes both to one file");
                break;
            }
        }
    }
}

// Returns the reason the logo cannot be shown, or "" when it can. The checks run from the outside
// in: length, signature, then the setup's own layout check on the block after the file header, and
// last the offset of the pixels.
std::string SetupBitmapProblem(const std::vector<uint8_t>& file) {
    // This length makes the later reads of the signature and of the four bytes at offset 10 stay
    // inside the file, and leaves at least four bytes for the layout check. It must stay ahead of
    // them.
    if (file.size() < bitmap::kFileHeaderSize + 4) return "shorter than its bitmap headers";
    if (file[0] != 'B' || file[1] != 'M') return "not a Windows bitmap (no \"BM\" signature)";
    SetupBitmapLayout layout;
    SetupBitmapCheck check = SetupBitmapLayoutFromBlock(file.data() + bitmap::kFileHeaderSize,
                                                        file.size() - bitmap::kFileHeaderSize, &layout);
    if (check != BitmapOk) return BitmapCheckText(check);
    // The setup takes the bits from right after the colour table, whatever the
    // file header says.
    uint32_t declared = ReadLe32(file.data() + 10);
    // bitsOffset counts from the info header, so the file header is added to compare it with the
    // offset in the file. A 24-bit bitmap with a 40-byte info header and no colour table has its
    // pixels at 14 + 40 = 54. With 256 colours of four bytes it is 14 + 40 + 1024 = 1078, and a
    // file that declares 1080 would be reported, as its picture would come out shifted.
    uint32_t used = bitmap::kFileHeaderSize + layout.bitsOffset;
    if (declared != used)
        return "its file header puts the pixels at byte " + std::to_string(declared) +
               ", but the setup takes them from byte " + std::to_string(used) +
               " (right after the colour table)";
    return "";
}

// Returns the candidate closest to the word, in the candidate's own spelling, or "" when none is
// close enough. Letter case is ignored for ASCII letters only. An exact match gives "" too, so
// callers must not take an empty result to mean that the word is unlike every candidate.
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
    size_t bestDistance = 4;
    for (const std::string& candidate : candidates) {
        const std::string b = lower(candidate);
        // Edit distance with swaps of neighbours counted as one edit.
        std::vector<std::vector<size_t>> d(a.size() + 1, std::vector<size_t>(b.size() + 1));
        // d[i][j] is the number of edits that turn the first i letters of the word into the first
        // j letters of the candidate. Against an empty string that is i removals, or j insertions
        // in the next line.
        for (size_t i = 0; i <= a.size(); ++i) d[i][0] = i;
        for (size_t j = 0; j <= b.size(); ++j) d[0][j] = j;
        for (size_t i = 1; i <= a.size(); ++i)
            for (size_t j = 1; j <= b.size(); ++j) {
                size_t cost = a[i - 1] == b[j - 1] ? 0 : 1;
                // The cheapest of three ways to get here: remove a letter of the word, insert one
                // of the candidate, or go on from both with a replacement, which costs nothing
                // when the letters agree.
                d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + cost});
                // Two neighbours in swapped order cost one edit instead of two. For "nmae" against
                // "name" this holds at i = 3, j = 3, where "ma" meets "am": d[1][1] + 1 = 1. The
                // tests on i and j keep the indexes from going below zero.
                if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1])
                    d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
            }
        size_t distance = d[a.size()][b.size()];
        // Longer names take a spelling by ear too ("Copyrite").
        size_t allowed = b.size() <= 3 ? 1 : b.size() < 8 ? 2 : 3;
        if (distance > 0 && distance <= allowed && distance < bestDistance) {
            best = candidate;
            bestDistance = distance;
        }
    }
    return best;
}

namespace {

// A finding from a line of Setup.ini.
void IniAt(std::vector<Finding>* findings, Severity severity, uint32_t line, const char* code,
           const std::string& message) {
    AddAt(findings, package::kIniEntryName, line, severity, code, message);
}

// The spellings come from the setup's own key table, so the lookups and the texts of the findings
// follow it when a key is renamed there.
const char* const kName = PackageKeyName(AppInfoName);
const char* const kZdx = PackageKeyName(AppInfoZdx);
const char* const kCab = PackageKeyName(AppInfoCab);
const char* const kVer = PackageKeyName(AppInfoVer);

std::string Bracketed(const std::string& section) { return "[" + section + "]"; }

std::vector<std::string> AppInfoKeys() {
    std::vector<std::string> keys;
    for (int k = 0; k < AppInfoKeyCount; ++k) keys.push_back(PackageKeyName(AppInfoKey(k)));
    // The machine key is not part of the AppInfoKey enumeration and has to be added by hand;
    // without it CheckAppInfoKeys would report a correct line as an unknown key.
    keys.push_back(package::kMachineKey);
    return keys;
}

// Lets the text of WithoutKey, which begins in lower case, stand as a sentence of its own after a
// question mark.
std::string Capitalised(std::string text) {
    if (!text.empty() && text[0] >= 'a' && text[0] <= 'z') text[0] = char(text[0] - 'a' + 'A');
    return text;
}

// The setup with neither Setup.ini nor [AppInfo]: what the user sees.
std::string TitleAndVersionDefaults() {
    return Quoted(package::kTitleDefault) + " and " + Quoted(package::kVersionDefault);
}

// What the user sees without a key, for its finding.
std::string WithoutKey(const std::string& key, const std::string& dependents) {
    // The dependents are used for Name alone, because files are called "(title)" only when Name is
    // missing as well. Name, the version and the machine key have defaults of their own; whatever
    // falls through to the last line takes the value of Name.
    if (IniNamesEqual(key, kName))
        return std::string("without ") + kName + " the setup shows " + Quoted(package::kTitleDefault) +
               " as the application's name" + dependents;
    if (IniNamesEqual(key, kVer))
        return std::string("without ") + kVer + " the welcome text says \"version " +
               package::kVersionDefault + "\"";
    if (IniNamesEqual(key, package::kMachineKey)) {
        return std::string("without ") + package::kMachineKey + " the setup installs for " +
               DeviceKindEnglishName(package::kDefaultDeviceKindIndex) + " (" + package::kMachineKey + " " +
               std::to_string(package::kDefaultDeviceKindIndex) + ")";
    }
    return "without " + key + " the setup takes the " + kName + " in its place";
}

// The lines of Setup.ini that the setup reads differently from what the
// publisher most likely meant: unknown and repeated keys, repeated
// sections, headers without ']', text outside any section.
struct AppInfoLines {
    std::string dependents;  // what else takes "(title)" without Name
    // Known keys whose absence a finding explains, with that finding's index.
    std::vector<std::pair<std::string, size_t>> absenceSaid;
};

// Asked by CheckPackageContent after the lines are checked, so that a key already reported as
// misspelt or without '=' does not get a second finding for being absent.
bool AbsenceSaid(const AppInfoLines& lines, const char* key) {
    for (const auto& k : lines.absenceSaid)
        if (IniNamesEqual(k.first, key)) return true;
    return false;
}

// Without Name, a defaulted ZDX or CAB makes the setup look for "(title)"
// files: a problem, not a doubtful point.
Severity AbsenceSeverity(const std::string& key, const AppInfoLines& app) {
    return IniNamesEqual(key, kName) && !app.dependents.empty() ? Severity::Problem : Severity::Warning;
}

void CheckRepeatedSections(const IniDocument& doc, std::vector<Finding>* findings) {
    for (size_t i = 0; i < doc.sections.size(); ++i) {
        const IniSection& s = doc.sections[i];
        // The section without a header holds the lines before the first header; it has no name
        // that could be repeated.
        if (!s.hasHeader) continue;
        for (size_t j = 0; j < i; ++j) {
            const IniSection& earlier = doc.sections[j];
            // Stops at the first earlier section of that name, which is the one the setup reads. A
            // third [AppInfo] is therefore compared with the first and not with the second.
            if (earlier.hasHeader && IniNamesEqual(earlier.name, s.name.c_str())) {
                IniAt(findings, Severity::Warning, s.line, "section-repeated",
                      Bracketed(s.name) + " again (first on line " + std::to_string(earlier.line) +
                          "): the setup reads only the first, so the " + std::to_string(s.entries.size()) +
                          " key line" + (s.entries.size() == 1 ? "" : "s") +
                          " below this one are never read");
                break;
            }
        }
    }
}

// Within [AppInfo]: repeated keys, lines without '=', unknown keys (with
// the key they most likely meant, merged with that key's absence).
void CheckAppInfoKeys(const IniDocument& doc, const IniSection& app, AppInfoLines* lines,
                      std::vector<Finding>* findings) {
    // Each line gets at most one finding, decided in this order: a header without ']' is skipped,
    // then a repeated key, then a known key, then an unknown one. Findings that explain the
    // absence of a known key are also recorded in lines, for CheckPackageContent to build on.
    const std::vector<std::string> known = AppInfoKeys();
    for (size_t i = 0; i < app.entries.size(); ++i) {
        const IniEntry& e = app.entries[i];
        bool isHeaderLine = false;
        // A header without ']' also turns up among the entries, under the same line number.
        // CheckSetupIniLines reports it as a header, so it must not be reported as an unknown key
        // too.
        for (uint32_t line : doc.unclosedHeaders) isHeaderLine = isHeaderLine || line == e.line;
        if (isHeaderLine) continue;
        const IniEntry* firstOfKey = IniFindEntry(app, e.key.c_str());
        // Compares addresses, not text: the lookup gives the first entry of that key, so any other
        // entry is a repeat. This works only while app is the section inside the parsed document
        // and not a copy of it.
        if (firstOfKey != &e) {
            IniAt(findings, Severity::Warning, e.line, "key-repeated",
                  e.key + " given again (first on line " + std::to_string(firstOfKey->line) +
                      "): the setup uses the first" +
                      (firstOfKey->hasValue ? ", " + Quoted(IniValueAsRead(*firstOfKey)) : std::string()));
            continue;
        }
        bool isKnown = false;
        for (const std::string& k : known) isKnown = isKnown || IniNamesEqual(e.key, k.c_str());
        if (isKnown) {
            if (!e.hasValue) {
                bool name = IniNamesEqual(e.key, kName);
                // The index is taken before the finding is added, so it is the place the finding
                // is about to get. It stays right only while findings are appended and none is
                // removed or reordered before CheckPackageContent has used it.
                lines->absenceSaid.push_back({e.key, findings->size()});
                IniAt(findings, AbsenceSeverity(e.key, *lines), e.line, "key-without-equals",
                      Quoted(e.key) + " has no '=': the setup reads it as missing; " +
                          WithoutKey(e.key, name ? lines->dependents : ""));
            } else if (e.value.find(" ;") != std::string::npos || e.value.find("\t;") != std::string::npos)
                IniAt(findings, Severity::Warning, e.line, "comment-after-value",
                      e.key + ": a ';' after the value does not start a comment; the setup reads all of " +
                          Quoted(IniValueAsRead(e)));
            continue;
        }
        const std::string section = Bracketed(package::kSection);
        std::string meant = NearestName(e.key, known);
        const IniEntry* meantEntry = meant.empty() ? nullptr : IniFindEntry(app, meant.c_str());
        // The meant key counts as absent when no line gives it or when its line has no '='. With
        // "Nmae=Demo" and no Name line, the misspelling and the missing name make one finding
        // here. With a proper "Name=Demo" beside it nothing is missing, and the next branch only
        // says that the line is never read.
        if (!meant.empty() && !(meantEntry && meantEntry->hasValue)) {
            bool name = IniNamesEqual(meant, kName);
            lines->absenceSaid.push_back({meant, findings->size()});
            IniAt(findings, AbsenceSeverity(meant, *lines), e.line, "misspelt-key",
                  "unknown key " + Quoted(e.key) + " in " + section + "; did you mean " + meant + "? " +
                      Capitalised(WithoutKey(meant, name ? lines->dependents : "")));
        } else if (!meant.empty()) {
            IniAt(findings, Severity::Warning, e.line, "unknown-key-near",
                  "unknown key " + Quoted(e.key) + " in " + section + " (did you mean " + meant +
                      "?): the setup never reads it");
        } else {
            IniAt(findings, Severity::Warning, e.line, "unknown-key",
                  "unknown key " + Quoted(e.key) + " in " + section + ": the setup never reads it");
        }
    }
}

void CheckSetupIniLines(const IniDocument& doc, const IniSection* app, AppInfoLines* lines,
                        std::vector<Finding>* findings) {
    // Needs lines->dependents filled in beforehand, since the severity and the text of a missing
    // Name depend on it. It also needs a first section in every parsed document, even one made
    // from empty text: sections[0] holds the lines before any header and is read without a test.
    CheckRepeatedSections(doc, findings);

    // Key lines before any section (those after a header without ']' are
    // that header's finding).
    for (const IniEntry& e : doc.sections[0].entries) {
        bool afterHeader = false;
        for (uint32_t line : doc.unclosedHeaders) afterHeader = afterHeader || line <= e.line;
        if (afterHeader) break;
        IniAt(findings, Severity::Warning, e.line, "key-outside-section",
              Quoted(e.key) + " stands before any section: nobody reads it");
    }

    // Headers without ']' (the missing-[AppInfo] finding covers the one that
    // was meant to open it).
    for (uint32_t line : doc.unclosedHeaders) {
        // Without an [AppInfo] section CheckAppInfoMissing has spoken already, and a second
        // finding would describe the same slip.
        if (!app) continue;
        IniAt(findings, Severity::Warning, line, "header-unclosed",
              "a section header without its closing ']': the setup opens no section here and reads the "
              "lines below as part of the section before");
    }

    // Without the section there are no keys to look at, and CheckAppInfoMissing has named all the
    // defaults.
    if (app) CheckAppInfoKeys(doc, *app, lines, findings);
}

// How the setup reads the file at all: a missing, binary or UTF-16
// Setup.ini gives nothing, a UTF-8 one gives other letters. False when the
// setup reads nothing from it.
bool CheckSetupIniText(const PackageContent& content, std::vector<Finding>* findings) {
    // The tests go from nothing to read towards text that is read with wrong letters. The first
    // two cases return false, and CheckPackageContent then stops, because every later finding
    // would only follow from the unread file.
    const std::string& ini = content.iniText;
    if (!content.haveIni) {
        Add(findings, Severity::Problem, "no-setup-ini",
            "no Setup.ini entry: the setup runs with " + TitleAndVersionDefaults() +
                " and finds no CAB files to stage");
        return false;
    }
    // Detected before the text test but used after it: the encoding chooses between the two
    // messages for unreadable text, and for readable text it picks out UTF-8.
    TextEncoding encoding = DetectTextEncoding(std::vector<uint8_t>(ini.begin(), ini.end()));
    if (!LooksLikeText(ini)) {
        if (encoding == TextEncoding::Utf16Le || encoding == TextEncoding::Utf16Be)
            Add(findings, Severity::Problem, "setup-ini-utf16",
                std::string("Setup.ini is ") + TextEncodingName(encoding) +
                    " text: the setup reads 8-bit text in the ANSI code page (cepack build converts it)");
        else
            Add(findings, Severity::Problem, "setup-ini-not-text",
                "Setup.ini is not plain INI text (is it compressed?): the setup reads it stored plain");
        return false;
    }
    // Both UTF-8 cases still return true, since the setup does read the bytes. The mark is a
    // problem because it becomes part of the first line, which is often a section header; without
    // it only the non-ASCII letters come out wrong.
    if (encoding == TextEncoding::Utf8Bom)
        Add(findings, Severity::Problem, "setup-ini-utf8-bom",
            "Setup.ini starts with a UTF-8 byte order mark: the setup reads 8-bit text in the ANSI code "
            "page, where the mark spoils the first line (cepack build converts it)");
    else if (encoding == TextEncoding::Utf8)
        Add(findings, Severity::Warning, "setup-ini-utf8",
            "Setup.ini holds UTF-8 text: the setup reads it in the ANSI code page, so every non-ASCII "
            "letter shows as two or three others (cepack build converts it)");
    return true;
}

// One finding for a missing [AppInfo]: every value then takes its default,
// and nothing that follows from them is worth a line of its own.
void CheckAppInfoMissing(const IniDocument& doc, std::vector<Finding>* findings) {
    const std::string section = Bracketed(package::kSection);
    std::string why = "Setup.ini has no " + section + " section";
    uint32_t line = 0;
    std::string meant;
    // Looks for a section that was probably meant to be [AppInfo], such as [AppInf], and keeps the
    // first one found. NearestName gives "" for an exact match, but this function is only called
    // when there is no such section.
    for (const IniSection& sec : doc.sections)
        if (sec.hasHeader && meant.empty() && !NearestName(sec.name, {package::kSection}).empty()) {
            meant = sec.name;
            line = sec.line;
        }
    // An unclosed header serves as the explanation only while no line is set, so a misspelt
    // section goes before it and the first unclosed header before the later ones. With neither
    // found, line stays 0 and the finding is printed without a line number.
    for (uint32_t header : doc.unclosedHeaders) {
        for (const IniSection& sec : doc.sections)
            for (const IniEntry& e : sec.entries)
                if (e.line == header && line == 0) {
                    line = header;
                    why =
                        Quoted(e.key) + " lacks its closing ']', so Setup.ini has no " + section + " section";
                }
    }
    if (!meant.empty())
        why = Bracketed(meant) + " is not " + section + " (did you mean " + section +
              "?), so Setup.ini has no " + section + " section";
    IniAt(findings, Severity::Problem, line, "no-appinfo",
          why + ": the setup shows " + TitleAndVersionDefaults() + " and looks for " +
              Quoted(package::kTitleDefault) + " files");
}

// Values longer than their field: the setup keeps what fits.
void CheckCuts(const AppInfoRead& app, std::vector<Finding>* findings) {
    for (int k = 0; k < AppInfoKeyCount; ++k) {
        const std::string& value = app.text[k];
        // The capacity counts the terminating NUL, so a field of 32 holds 31 characters: a value
        // of 31 passes and one of 32 is over.
        uint32_t capacity = uint32_t(PackageFieldCapacity(AppInfoKey(k)));
        // Defaults are passed over, since the publisher did not write them. Keys that were given
        // are also the ones that have an entry to take the line number from below.
        if (!app.given[k] || value.size() <= capacity - 1) continue;
        if (PackageValueTooLong(AppInfoKey(k), value.size())) {
            // A cut file or folder name would name something else: the
            // setup refuses it instead.
            IniAt(findings, Severity::Problem, app.entry[k]->line, "value-refused",
                  std::string(PackageKeyName(AppInfoKey(k))) + " is " + std::to_string(value.size()) +
                      " characters, more than the setup's " + std::to_string(capacity - 1) +
                      ": the setup refuses it and " +
                      (AppInfoKey(k) == AppInfoZdx ? "pushes no data file" : "stages nothing"));
            continue;
        }
        IniAt(findings, Severity::Warning, app.entry[k]->line, "value-cut",
              std::string(PackageKeyName(AppInfoKey(k))) + " is " + std::to_string(value.size()) +
                  " characters; the setup keeps " + std::to_string(capacity - 1) + ": " +
                  Quoted(value.substr(0, capacity - 1)));
    }
}

// Names the setup keeps for itself: the payload digest's entry and the run
// folders under the temporary folder, beside which the staging folder lies.
void CheckReservedNames(const AppInfoRead& app, const PackageSettings& s, std::vector<Finding>* findings) {
    if (IsDigestEntryName(s.dataFileName.c_str()))
        IniAt(findings, Severity::Problem, app.entry[AppInfoZdx] ? app.entry[AppInfoZdx]->line : 0,
              "name-reserved",
              std::string(kZdx) + " " + Quoted(s.dataFileName) +
                  " is the name of the payload digest: the setup refuses it and pushes no data file");
    if (IsRunFolderName(s.cabBase.c_str()))
        IniAt(findings, Severity::Problem, app.entry[AppInfoCab] ? app.entry[AppInfoCab]->line : 0,
              "name-reserved",
              std::string(kCab) + " " + Quoted(s.cabBase) +
                  " has the form of the setup's own run folders (~cs and four hex digits): the setup "
                  "refuses it and stages nothing");
}

void CheckMachine(const AppInfoRead& app, const PackageSettings& s, std::vector<Finding>* findings) {
    const std::string key = package::kMachineKey;
    uint32_t line = app.machineEntry ? app.machineEntry->line : 0;
    // A line with '=' and nothing after it. A line without '=' has no value at all and is left to
    // CheckAppInfoKeys, so the two never report the same line.
    if (app.machineEntry && app.machineEntry->hasValue && !app.hasMachine)
        IniAt(findings, Severity::Warning, line, "machine-empty",
              key + " is empty; the setup takes " + std::to_string(package::kDefaultDeviceKindIndex) + " (" +
                  s.deviceKindName + ")");
    else if (app.hasMachine && !app.plainMachine)
        IniAt(findings, Severity::Warning, line, "machine-not-plain",
              key + " " + Quoted(app.machineText) + " is not a plain number; the setup reads it as " +
                  std::to_string(s.machine));
    // The settings hold both the number as read and the index in use; when they differ, the number
    // was replaced by the fallback. This is tested apart from the two cases above, so a value that
    // is not a plain number can be reported as out of range as well.
    if (s.deviceKindIndex != s.machine)
        IniAt(findings, Severity::Problem, line, "machine-out-of-range",
              key + " " + std::to_string(s.machine) + " is outside the device kind table (0 to " +
                  std::to_string(devicekind::kCount - 1) + "); the setup would fall back to " +
                  std::to_string(devicekind::kDefaultIndex) + " (" + s.deviceKindName + ")");
}

// A Setup.bmp that is there but whose content could not be read gets no finding here, since
// nothing is known about its pixels.
void CheckLogo(const PackageContent& content, std::vector<Finding>* findings) {
    if (!content.haveBitmap)
        Add(findings, Severity::Warning, "no-logo", "no Setup.bmp: the welcome dialog shows no logo");
    else if (content.bitmapReadable) {
        std::string why = SetupBitmapProblem(content.bitmap);
        if (!why.empty())
            Add(findings, Severity::Warning, "logo-unreadable",
                "Setup.bmp cannot be shown (" + why + "): the welcome dialog shows no logo");
    }
}

// True for a CAB file the setup stages for the chosen device kind. This is cabNames, made from the
// settings, and not cabFiles, the list the application manager reads; CheckAppManager compares the
// two.
bool Staged(const PackageSettings& s, const std::string& name) {
    for (const std::string& c : s.cabNames)
        if (ArchiveNamesEqual(c.c_str(), name.c_str())) return true;
    return false;
}

// What the application manager reads from the staged Setup.ini. Findings
// about the CAB files go to `cabSink`; `cabsTitled`: the CAB names are the
// "(title)" ones, said already.
void CheckAppManager(const IniDocument& doc, const AppManagerRead& m, const PackageSettings& s,
                     bool cabsTitled, std::vector<Finding>* findings, std::vector<Finding>* cabSink) {
    const std::string manager = Bracketed(kAppManagerSection);
    std::vector<std::string> sectionNames;
    for (const IniSection& sec : doc.sections)
        if (sec.hasHeader) sectionNames.push_back(sec.name);
    // Suggests the existing section nearest to the wanted name, or adds nothing when none is
    // close. The wanted name stands first in the text, as the one that ought to replace the other.
    auto didYouMean = [&](const std::string& wanted) {
        std::string meant = NearestName(wanted, sectionNames);
        return meant.empty() ? std::string()
                             : " (did you mean " + Bracketed(wanted) + " for " + Bracketed(meant) + "?)";
    };
    const std::string component = Bracketed(m.component);
    // The chain follows the application manager's own path: its section, the component named
    // there, that component's section, and the CAB list in it. Each branch relies on the earlier
    // ones having passed, so only the first broken link is reported and the entries used further
    // down exist.
    if (!m.section) {
        Add(findings, Severity::Problem, "no-app-manager-section",
            "Setup.ini has no " + manager + " section" + didYouMean(kAppManagerSection) +
                ": the application manager would have nothing to install");
    } else if (m.component.empty()) {
        // The key may be missing altogether or be there without a value; the finding then points
        // at the section or at the key's line.
        IniAt(findings, Severity::Problem, m.componentEntry ? m.componentEntry->line : m.section->line,
              "no-component",
              manager + " names no " + kComponentKey +
                  ": the application manager would have nothing to install");
    } else if (!m.componentSection) {
        IniAt(findings, Severity::Problem, m.componentEntry->line, "component-not-found",
              manager + " " + kComponentKey + " " + Quoted(m.component) + " names no section of Setup.ini" +
                  didYouMean(m.component));
    } else if (!m.hasCabFiles) {
        IniAt(findings, Severity::Problem, m.componentSection->line, "no-cab-files-list",
              component + " has no " + kCabFilesKey + " list");
    } else if (!cabsTitled) {
        // The list and the staged files are compared in both directions. If the list holds
        // Demo.arm.CAB and Demo.mips.CAB and only the first is staged, the second is a problem, as
        // its installation would fail. A staged file missing from the list is only a warning: it
        // is copied and then ignored.
        for (const std::string& name : m.cabFiles)
            if (!Staged(s, name))
                IniAt(cabSink, Severity::Problem, m.cabFilesEntry->line, "cab-listed-not-staged",
                      component + " " + kCabFilesKey + " lists " + Quoted(name) +
                          ", which the setup does not stage for " + s.deviceKindName +
                          ": the application manager would not find it");
        for (const std::string& c : s.cabNames) {
            bool inList = false;
            for (const std::string& name : m.cabFiles)
                if (ArchiveNamesEqual(c.c_str(), name.c_str())) inList = true;
            if (!inList)
                IniAt(cabSink, Severity::Warning, m.cabFilesEntry->line, "cab-staged-not-listed",
                      Quoted(c) + " is staged but not listed in " + component + " " + kCabFilesKey +
                          ": the application manager would not install it");
        }
    }
}

// Entries the setup never extracts only make the download larger (the CAB
// files listed but not staged are reported with the application manager).
// The build-only file an entry was most likely meant to be (a misspelt
// Licence.txt, an icon under another name), or "". Such a file is packed as
// an entry the setup never reads, and its branding is missing.
std::string BuildOnlyFileMeant(const std::string& name) {
    std::string meant = NearestName(name, {kBuildSettingsFile, kLicenceFile, kIconFile});
    size_t n = name.size();
    // An icon under an unrelated name is too far off for NearestName, so the extension decides.
    // The length test keeps the comparison inside the name and asks for at least one character
    // before ".ico".
    if (meant.empty() && n > 4 && ArchiveNamesEqual(name.c_str() + n - 4, ".ico")) meant = kIconFile;
    return meant;
}

// The setup reads the entry: Setup.ini, Setup.bmp, the data file or a CAB
// file it stages or the application manager is told of.
bool ReadBySetup(const std::string& name, const PackageSettings& s) {
    const char* n = name.c_str();
    bool read = ArchiveNamesEqual(n, package::kIniEntryName) ||
                ArchiveNamesEqual(n, package::kLogoEntryName) ||
                ArchiveNamesEqual(n, s.dataFileName.c_str()) || Staged(s, name);
    // Listed CAB files count as read even when they are not staged, because CheckAppManager
    // already has a finding for them.
    for (const std::string& c : s.cabFiles) read = read || ArchiveNamesEqual(n, c.c_str());
    return read;
}

void CheckBuildOnlyLookalikes(const PackageContent& content, const PackageSettings& s,
                              std::vector<Finding>* findings) {
    for (const PackageItem& item : content.items) {
        // An entry the setup does read is never taken for a misspelt build file, however close its
        // name comes, for example a data file with a name much like the icon's.
        std::string meant = ReadBySetup(item.name, s) ? "" : BuildOnlyFileMeant(item.name);
        if (meant.empty()) continue;
        // The entry itself is the file of this finding, so it is printed in front of the message,
        // without a line number.
        AddAt(findings, item.name, 0, Severity::Warning, "misspelt-build-file",
              "packed as an entry the setup never reads; did you mean " + meant +
                  "? Only a file of that name " +
                  (meant == kIconFile      ? std::string("gives the setup its icon")
                   : meant == kLicenceFile ? std::string("gives the setup its licence")
                                           : std::string("gives the build its settings")),
              "rename it to " + meant);
    }
}

void CheckUnreadEntries(const PackageContent& content, const PackageSettings& s,
                        std::vector<Finding>* findings) {
    for (const PackageItem& item : content.items) {
        if (!BuildOnlyFileMeant(item.name).empty()) continue;  // said by CheckBuildOnlyLookalikes
        if (!ReadBySetup(item.name, s))
            Add(findings, Severity::Warning, "unread-entry",
                "entry " + Quoted(item.name) +
                    " is never read by the setup (it is not Setup.ini, Setup.bmp, "
                    "the data file or a CAB file of " +
                    s.deviceKindName + "): it only makes the setup larger");
    }
}

}  // namespace

// Checks one package and returns its settings. Build and verify share it. The order matters: the
// text must be readable before its lines mean anything, the line checks record which absences are
// explained, and the later checks use that record so that one mistake gives one finding. The
// settings are returned in every case, also after a problem.
PackageSettings CheckPackageContent(const PackageContent& content, std::vector<Finding>* findings) {
    // Without a Setup.ini an empty text is parsed, so the settings below are the defaults the
    // setup would run with.
    const IniDocument doc = IniParse(content.haveIni ? content.iniText : std::string());
    bool readable = CheckSetupIniText(content, findings);

    // Settings exactly as the setup reads them, through the setup's own
    // defaults and cuts.
    const AppInfoRead app = ReadAppInfo(doc);
    const AppManagerRead manager = ReadAppManager(doc);
    const PackageSettings s = SettingsOf(app, manager);
    // The settings are still made and returned, but the logo and the entries are not looked at:
    // the file has to be mended first.
    if (!readable) return s;

    if (!app.section) CheckAppInfoMissing(doc, findings);

    AppInfoLines lines;
    // Without Name, a missing ZDX or CAB takes "(title)" as well.
    bool zdxDefault = !app.given[AppInfoZdx], cabDefault = !app.given[AppInfoCab];
    // Has to be done before the lines are checked, because CheckAppInfoKeys uses this text and its
    // being empty or not. With both keys missing it reads: and looks for the data file "(title)"
    // and the CAB files "(title).*.CAB".
    if (zdxDefault || cabDefault) {
        lines.dependents = " and looks for";
        if (zdxDefault) lines.dependents += " the data file " + Quoted(package::kTitleDefault);
        if (zdxDefault && cabDefault) lines.dependents += " and";
        if (cabDefault)
            lines.dependents += " the CAB files " + Quoted(std::string(package::kTitleDefault) + ".*.CAB");
    }
    CheckSetupIniLines(doc, app.section, &lines, findings);
    // False when the whole section is missing, as that has its own finding and leaves no section
    // line to point at.
    bool nameMissing = app.section && !app.given[AppInfoName];
    const std::string section = Bracketed(package::kSection);
    if (nameMissing && !AbsenceSaid(lines, kName))
        IniAt(findings, AbsenceSeverity(kName, lines), app.section->line, "no-name",
              section + " has no " + kName + ": " + WithoutKey(kName, lines.dependents));
    if (app.section && !app.given[AppInfoVer] && !AbsenceSaid(lines, kVer))
        IniAt(findings, Severity::Warning, app.section->line, "no-ver",
              section + " has no " + kVer + ": " + WithoutKey(kVer, ""));
    // Whatever depends on a defaulted "(title)", or on a key whose absence
    // (as a misspelling) was reported, was said already.
    bool titleFiles = !app.section || (nameMissing && !lines.dependents.empty());
    // Read only after CheckSetupIniLines, which fills the record.
    bool kindSaid = AbsenceSaid(lines, package::kMachineKey), cabSaid = AbsenceSaid(lines, kCab),
         zdxSaid = AbsenceSaid(lines, kZdx);

    CheckCuts(app, findings);
    CheckReservedNames(app, s, findings);
    CheckMachine(app, s, findings);

    // The device data file, pushed to the device before the licence is shown.
    uint32_t zdxLine = app.entry[AppInfoZdx] ? app.entry[AppInfoZdx]->line : 0;
    const std::string byDefault = std::string(" (by default the ") + kName + ")";
    // Names the key that the file name really came from, so that a publisher who gave no such key
    // is sent to Name.
    std::string zdxOrigin = std::string(kZdx) + (zdxDefault ? byDefault : "");
    // What follows from a key reported as misspelt goes here instead: it is
    // the same mistake, and only decides how bad that mistake is.
    std::vector<Finding> hidden;
    // A check writes to its sink without knowing whether its findings will be shown. The CAB names
    // depend on both the CAB key and the machine key, so a slip in either one hides what follows
    // for them.
    std::vector<Finding>* zdxSink = zdxSaid ? &hidden : findings;
    std::vector<Finding>* cabSink = kindSaid || cabSaid ? &hidden : findings;
    // Left out only when the name is the default "(title)", whose missing files are part of an
    // earlier finding. A name that is not plain is reported without a search, as the setup would
    // refuse it even if there were such an entry.
    if (!zdxDefault || !titleFiles) {
        if (!IsPlainEntryName(s.dataFileName.c_str()))
            IniAt(
                zdxSink, Severity::Problem, zdxLine, "data-file-not-plain",
                zdxOrigin + " " + Quoted(s.dataFileName) + " is not a plain file name of 1 to 31 characters");
        else if (!FindItem(content, s.dataFileName))
            IniAt(zdxSink, Severity::Problem, zdxLine, "no-data-file",
                  "no entry " + Quoted(s.dataFileName) + " for the device data file named by " + zdxOrigin +
                      ": the setup would push nothing to the device");
    }

    CheckLogo(content, findings);

    // The CAB files the hand-off stages for this device kind.
    bool cabsTitled = cabDefault && titleFiles;
    // Zero when the base was taken from Name, so the finding then has no line number.
    uint32_t cabLine = app.entry[AppInfoCab] ? app.entry[AppInfoCab]->line : 0;
    // The findings quote the very message the user would see, taken from the setup's English
    // texts, so both stay alike when that text changes.
    const std::string copyFailed = Quoted(MessageWithoutHeading(SetupTextTable[TextCopyFailed].english));
    // The staging folder is named after the base too: a base that is not a
    // plain file name stages nothing.
    if (!cabsTitled && !IsPlainFileName(s.cabBase.c_str()))
        IniAt(cabSink, Severity::Problem, cabLine, "cab-base-not-plain",
              std::string(kCab) + (cabDefault ? byDefault : "") + " " + Quoted(s.cabBase) +
                  " is not a plain file name: the setup stages nothing under it and stops with " +
                  copyFailed);
    else if (!cabsTitled)
        for (const std::string& name : s.cabNames)
            if (!FindItem(content, name))
                IniAt(cabSink, Severity::Problem, cabLine, "no-cab-file",
                      "no entry " + Quoted(name) + " for device kind " + s.deviceKindName +
                          ": the setup would stop with " + copyFailed);

    CheckAppManager(doc, manager, s, cabsTitled, findings, cabSink);

    CheckBuildOnlyLookalikes(content, s, findings);
    // Unread entries are reported only when the names the setup reads are certain. With a misspelt
    // machine key the settings name the default device's CAB files, and the right ones in the
    // package would all look superfluous.
    if (!titleFiles && hidden.empty() && !kindSaid && !cabSaid && !zdxSaid)
        CheckUnreadEntries(content, s, findings);

    // A slip whose consequences make the setup fail is a problem itself.
    for (const Finding& h : hidden) {
        // Only the first hidden problem is used, and the loop ends after it: one consequence is
        // enough to show why the slip matters. Hidden warnings are dropped, and the slip then
        // keeps the severity it had.
        if (h.severity != Severity::Problem) continue;
        for (const auto& k : lines.absenceSaid) {
            // Name is passed over here, because its consequences are already in its own text and
            // severity through the dependents.
            if (!IniNamesEqual(k.first, package::kMachineKey) && !IniNamesEqual(k.first, kCab) &&
                !IniNamesEqual(k.first, kZdx))
                continue;
            // Found by index, since the vector may have moved its elements while later findings
            // were added. The slip becomes a problem and its message goes on with the consequence,
            // as in: unknown key ...; so no entry "Demo.arm.CAB" for device kind ...
            Finding& f = (*findings)[k.second];
            f.severity = Severity::Problem;
            f.message += "; so " + h.message;
        }
        break;
    }
    return s;
}

// Warns about entries that compression hardly helps. It works on sizes alone and needs both
// storedSize and decodedSize set in each item.
void CheckEntriesShrink(const std::vector<PackageItem>& items, std::vector<Finding>* findings) {
    for (const PackageItem& item : items) {
        // Entries stored plain on purpose cannot shrink, and in small ones the loss is too slight
        // to mention. With a floor above zero this also keeps empty entries away from the division
        // below.
        if (IsStoredEntryName(item.name.c_str()) || item.decodedSize < kShrinkWarnFloor) continue;
        // Compares the share without dividing, so nothing is rounded. With a limit of 95 percent,
        // 940 bytes stored for 1000 give 94000 against 95000 and pass, while 960 give 96000 and
        // are reported; exactly the limit is reported too.
        if (item.storedSize * 100 < item.decodedSize * kShrinkWarnPercent) continue;
        char figures[160];
        // Gives, for example, "990 bytes stored for 1000 (99.0%)". The casts make the sizes fit
        // %llu whatever their own type is.
        snprintf(figures, sizeof figures, "%llu bytes stored for %llu (%.1f%%)",
                 (unsigned long long)item.storedSize, (unsigned long long)item.decodedSize,
                 100.0 * double(item.storedSize) / double(item.decodedSize));
        size_t n = item.name.size();
        // A CAB file gets advice its maker can follow, to build it without compression; for other
        // data there is only the explanation.
        bool cab = n > 4 && ArchiveNamesEqual(item.name.c_str() + n - 4, ".CAB");
        Add(findings, Severity::Warning, "does-not-shrink",
            Quoted(item.name) + " does not shrink: " + figures +
                (cab ? ". The CAB file looks compressed already (MSZIP or LZX): make it without "
                       "compression (gcab without -z, cabarc -m NONE), which the setup compresses "
                       "better and unpacks faster"
                     : ". Its data looks compressed already: the setup spends time unpacking it "
                       "and saves no space"));
    }
}

}  // namespace cepack
