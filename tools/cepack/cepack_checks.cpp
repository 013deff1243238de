// The package checks shared by build and verify.
#include "cepack_checks.h"

#include "cepack_archive.h"
#include "ini_reader.h"
#include "payload/archive.h"
#include "setup/device_kinds.h"
#include "setup/package_info.h"
#include "ui/setup_bitmap.h"

namespace cepack {

namespace {

void Add(std::vector<Finding>* findings, Severity severity, const std::string& text) {
    findings->push_back(Finding{severity, text});
}

const PackageItem* FindItem(const PackageContent& content, const std::string& name) {
    for (const PackageItem& item : content.items)
        if (ArchiveNamesEqual(item.name.c_str(), name.c_str())) return &item;
    return nullptr;
}

std::string Quoted(const std::string& s) { return "\"" + s + "\""; }

// Text that GetPrivateProfileString can read: no NUL bytes and no control
// characters beyond tabs and line ends.
bool LooksLikeText(const std::string& text) {
    for (unsigned char c : text)
        if (c == 0 || (c < 0x20 && c != '\t' && c != '\r' && c != '\n' && c != 0x1A)) return false;
    return true;
}

void CheckFieldLength(const std::string& ini, const char* key, uint32_t capacity,
                      std::vector<Finding>* findings) {
    std::string value;
    if (!IniFindValue(ini, "AppInfo", key, &value) || value.size() <= capacity - 1) return;
    Add(findings, Severity::Warning,
        std::string(key) + " is " + std::to_string(value.size()) + " characters; the setup keeps " +
            std::to_string(capacity - 1) + ": " + Quoted(value.substr(0, capacity - 1)));
}

const char* BitmapCheckText(SetupBitmapCheck check) {
    switch (check) {
        case kBitmapOk: return "";
        case kBitmapHeaderTruncated: return "shorter than its bitmap headers";
        case kBitmapHeaderSizeAbsurd: return "its info header is not one of 40 to 124 bytes";
        case kBitmapUnsupported: return "its bit depth, compression or size is one the setup cannot convert";
        case kBitmapTableTruncated: return "its colour table runs past the end of the file";
        case kBitmapBitsTruncated: return "its pixel rows run past the end of the file";
    }
    return "unreadable";
}

}  // namespace

bool HasProblem(const std::vector<Finding>& findings) {
    for (const Finding& f : findings)
        if (f.severity == Severity::Problem) return true;
    return false;
}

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
    if (file.size() < bitmap::kFileHeaderSize + 4) return "shorter than its bitmap headers";
    if (file[0] != 'B' || file[1] != 'M') return "not a Windows bitmap (no \"BM\" signature)";
    SetupBitmapLayout layout;
    SetupBitmapCheck check = SetupBitmapLayoutFromBlock(
        file.data() + bitmap::kFileHeaderSize, file.size() - bitmap::kFileHeaderSize, &layout);
    if (check != kBitmapOk) return BitmapCheckText(check);
    // The setup takes the bits from right after the colour table, whatever the
    // file header says.
    uint32_t declared = ReadLe32(file.data() + 10);
    uint32_t used = bitmap::kFileHeaderSize + layout.bitsOffset;
    if (declared != used)
        return "its file header puts the pixels at byte " + std::to_string(declared) +
               ", but the setup takes them from byte " + std::to_string(used) +
               " (right after the colour table)";
    return "";
}

PackageSettings CheckPackageContent(const PackageContent& content, std::vector<Finding>* findings) {
    PackageSettings s;
    const std::string& ini = content.iniText;
    if (!content.haveIni) {
        Add(findings, Severity::Problem,
            "no Setup.ini entry: the setup runs with \"(title)\" and \"(ver)\" and finds no CAB files to stage");
    } else if (!LooksLikeText(ini)) {
        Add(findings, Severity::Problem,
            "Setup.ini is not plain INI text (is it compressed?): the setup reads it stored plain");
    } else if (!IniHasSection(ini, "AppInfo")) {
        Add(findings, Severity::Problem,
            "Setup.ini has no [AppInfo] section: the setup shows \"(title)\" and \"(ver)\" and looks for \"(title)\" files");
    }

    CheckFieldLength(ini, "Name", package::kAppNameCapacity, findings);
    CheckFieldLength(ini, "ZDX", package::kDataFileNameCapacity, findings);
    CheckFieldLength(ini, "CAB", package::kCabBaseCapacity, findings);
    CheckFieldLength(ini, "Ver", package::kAppVersionCapacity, findings);

    s.appName = IniReadString(ini, "AppInfo", "Name", "(title)", package::kAppNameCapacity);
    s.dataFileName = IniReadString(ini, "AppInfo", "ZDX", s.appName, package::kDataFileNameCapacity);
    s.cabBase = IniReadString(ini, "AppInfo", "CAB", s.appName, package::kCabBaseCapacity);
    s.appVersion = IniReadString(ini, "AppInfo", "Ver", "(ver)", package::kAppVersionCapacity);
    bool numeric = true;
    s.machine = IniReadInt(ini, "AppInfo", "Machine", devicekind::kDefaultIndex, &numeric);
    std::string machineText;
    IniFindValue(ini, "AppInfo", "Machine", &machineText);
    if (!numeric)
        Add(findings, Severity::Warning,
            "Machine " + Quoted(machineText) + " is not a plain number; the setup reads it as " +
                std::to_string(s.machine));
    const DeviceKind& kind = DeviceKindAt(s.machine);
    if (DeviceKindIndexOrDefault(s.machine) != s.machine)
        Add(findings, Severity::Problem,
            "Machine " + std::to_string(s.machine) + " is outside the device kind table (0 to " +
                std::to_string(devicekind::kCount - 1) + "); the setup would fall back to " +
                std::to_string(devicekind::kDefaultIndex) + " (" + kind.displayName + ")");
    s.deviceKindName = kind.displayName;

    // The device data file, pushed to the device before the licence is shown.
    std::string zdxValue;
    std::string zdxOrigin = IniFindValue(ini, "AppInfo", "ZDX", &zdxValue) ? "ZDX" : "ZDX (by default the Name)";
    if (!IsPlainEntryName(s.dataFileName.c_str()))
        Add(findings, Severity::Problem,
            zdxOrigin + " " + Quoted(s.dataFileName) + " is not a plain file name of 1 to 31 characters");
    else if (!FindItem(content, s.dataFileName))
        Add(findings, Severity::Problem,
            "no entry " + Quoted(s.dataFileName) + " for the device data file named by " + zdxOrigin +
                ": the setup would push nothing to the device");

    if (!content.haveBitmap)
        Add(findings, Severity::Warning, "no Setup.bmp: the welcome dialog shows no logo");
    else if (content.bitmapReadable) {
        std::string why = SetupBitmapProblem(content.bitmap);
        if (!why.empty())
            Add(findings, Severity::Warning,
                "Setup.bmp cannot be shown (" + why + "): the welcome dialog shows no logo");
    }

    // The CAB files the hand-off stages for this device kind, and the
    // staging folder named after their base.
    std::string cabValue;
    std::string cabOrigin = IniFindValue(ini, "AppInfo", "CAB", &cabValue) ? "CAB" : "CAB (by default the Name)";
    if (!IsPlainFileName(s.cabBase.c_str()))
        Add(findings, Severity::Problem,
            cabOrigin + " " + Quoted(s.cabBase) +
                " is not a plain file name: the setup stages nothing under it and stops with \"Can not copy one for more file(s) needed for setup\"");
    for (int i = 0; i < kind.suffixCount; ++i) {
        std::string name = s.cabBase + "." + kind.cabSuffixes[i] + ".CAB";
        s.cabNames.push_back(name);
        if (!FindItem(content, name))
            Add(findings, Severity::Problem,
                "no entry " + Quoted(name) + " for device kind " + kind.displayName +
                    ": the setup would stop with \"Can not copy one for more file(s) needed for setup\"");
    }

    // What the application manager reads from the staged Setup.ini.
    if (content.haveIni) {
        std::string component, cabFiles;
        if (!IniHasSection(ini, "CEAppManager")) {
            Add(findings, Severity::Problem,
                "Setup.ini has no [CEAppManager] section: the application manager would have nothing to install");
        } else if (!IniFindValue(ini, "CEAppManager", "Component", &component) || component.empty()) {
            Add(findings, Severity::Problem,
                "[CEAppManager] names no Component: the application manager would have nothing to install");
        } else if (!IniHasSection(ini, component.c_str())) {
            Add(findings, Severity::Problem,
                "[CEAppManager] Component " + Quoted(component) + " names no section of Setup.ini");
        } else if (!IniFindValue(ini, component.c_str(), "CabFiles", &cabFiles)) {
            Add(findings, Severity::Problem, "[" + component + "] has no CabFiles list");
        } else {
            std::vector<std::string> listed = IniSplitList(cabFiles);
            for (const std::string& name : listed) {
                bool staged = false;
                for (const std::string& c : s.cabNames)
                    if (ArchiveNamesEqual(c.c_str(), name.c_str())) staged = true;
                if (!staged)
                    Add(findings, Severity::Problem,
                        "[" + component + "] CabFiles lists " + Quoted(name) +
                            ", which the setup does not stage for " + kind.displayName +
                            ": the application manager would not find it");
            }
            for (const std::string& c : s.cabNames) {
                bool inList = false;
                for (const std::string& name : listed)
                    if (ArchiveNamesEqual(c.c_str(), name.c_str())) inList = true;
                if (!inList)
                    Add(findings, Severity::Warning,
                        Quoted(c) + " is staged but not listed in [" + component +
                            "] CabFiles: the application manager would not install it");
            }
        }
    }
    return s;
}

void CheckEntriesShrink(const std::vector<PackageItem>& items, std::vector<Finding>* findings) {
    for (const PackageItem& item : items) {
        if (IsStoredEntryName(item.name.c_str()) || item.decodedSize < kShrinkWarnFloor) continue;
        if (item.storedSize * 100 < item.decodedSize * kShrinkWarnPercent) continue;
        char figures[160];
        snprintf(figures, sizeof figures, "%llu bytes stored for %llu (%.1f%%)",
                 (unsigned long long)item.storedSize, (unsigned long long)item.decodedSize,
                 100.0 * double(item.storedSize) / double(item.decodedSize));
        size_t n = item.name.size();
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
