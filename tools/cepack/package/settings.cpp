// Setup.ini's settings through the setup's own defaults, cuts, device kinds
// and CAB names.
#include "package/settings.h"

#include "support/escape.h"
#include "device/app_manager.h"
#include "setup/device_kinds.h"

namespace cepack {

// Parsed Setup.ini text becomes the settings the setup and the application manager would end up
// with. ReadAppInfo and ReadAppManager collect raw values and the lines they stand on, SettingsOf
// passes them through the setup's own code for defaults and cuts, and SettingsLines prints the
// outcome. Both raw structures point into the IniDocument, which must outlive them;
// PackageSettings holds copies and stands alone.
const char kAppManagerSection[] = "CEAppManager";
const char kComponentKey[] = "Component";
const char kCabFilesKey[] = "CabFiles";

std::string CabNameOf(const std::string& base, const char* suffix) {
    char name[handoff::kBufferCapacity];
    // The result is copied into a string before the local buffer goes away. For base "App" and
    // suffix "ARM" it is "App.ARM.CAB".
    return BuildCabEntryName(name, sizeof name, base.c_str(), suffix) == HandOffOk ? name : "";
}

AppInfoRead ReadAppInfo(const IniDocument& doc) {
    AppInfoRead app;
    app.section = IniFindSection(doc, package::kSection);
    if (!app.section) return app;
    for (int k = 0; k < AppInfoKeyCount; ++k) {
        const IniEntry* e = IniFindEntry(*app.section, PackageKeyName(AppInfoKey(k)));
        // The entry is kept even when its line has no '=', so a check can still point at the line
        // while `given` stays false.
        app.entry[k] = e;
        app.given[k] = e && e->hasValue;
        if (app.given[k]) app.text[k] = IniValueAsRead(*e);
    }
    app.machineEntry = IniFindEntry(*app.section, package::kMachineKey);
    if (app.machineEntry && app.machineEntry->hasValue) {
        app.machineText = IniValueAsRead(*app.machineEntry);
        app.hasMachine = IniParseInt(app.machineText, &app.machine, &app.plainMachine);
    }
    // "Machine=" is present but empty, so it gives no number and the default row is set here, just
    // as for a missing key.
    if (!app.hasMachine) app.machine = package::kDefaultDeviceKindIndex;
    return app;
}

AppManagerRead ReadAppManager(const IniDocument& doc) {
    AppManagerRead m;
    m.section = IniFindSection(doc, kAppManagerSection);
    m.componentEntry = m.section ? IniFindEntry(*m.section, kComponentKey) : nullptr;
    if (m.componentEntry && m.componentEntry->hasValue) m.component = IniValueAsRead(*m.componentEntry);
    // Each lookup depends on the one before, and a gap leaves the rest null. An empty component
    // name is not looked up at all.
    m.componentSection = m.component.empty() ? nullptr : IniFindSection(doc, m.component.c_str());
    m.cabFilesEntry = m.componentSection ? IniFindEntry(*m.componentSection, kCabFilesKey) : nullptr;
    m.hasCabFiles = m.cabFilesEntry && m.cabFilesEntry->hasValue;
    // "CabFiles=" sets hasCabFiles but leaves the list empty, so the two must be tested
    // separately.
    if (m.hasCabFiles) m.cabFiles = IniSplitList(IniValueAsRead(*m.cabFilesEntry));
    return m;
}

PackageSettings SettingsOf(const AppInfoRead& app, const AppManagerRead& manager) {
    AppInfoValues values{};
    for (int k = 0; k < AppInfoKeyCount; ++k)
        if (app.given[k]) values.text[k] = app.text[k].c_str();
    values.hasMachine = app.hasMachine;
    values.machine = app.machine;
    PackageInfo info;
    PackageInfoFromValues(&info, values);

    PackageSettings s;
    s.appName = info.appName;
    s.dataFileName = info.dataFileName;
    s.cabBase = info.cabBase;
    s.appVersion = info.appVersion;
    s.machine = info.deviceKindIndex;
    s.deviceKindIndex = DeviceKindIndexOrDefault(s.machine);
    const DeviceKind& kind = DeviceKindAt(s.machine);
    s.deviceKindName = DeviceKindEnglishName(s.machine);
    for (int i = 0; i < kind.suffixCount; ++i) {
        std::string name = CabNameOf(s.cabBase, kind.cabSuffixes[i]);
        // A name that does not fit the buffer is left out, so there may be fewer names than the
        // device kind has suffixes.
        if (!name.empty()) s.cabNames.push_back(name);
    }
    s.component = manager.component;
    s.cabFiles = manager.cabFiles;
    return s;
}

PackageSettings ReadPackageSettings(const std::string& iniText) {
    const IniDocument doc = IniParse(iniText);
    return SettingsOf(ReadAppInfo(doc), ReadAppManager(doc));
}

std::string SettingsLines(const PackageSettings& s) {
    std::string out;
    auto line = [&out](const std::string& key, const std::string& value) {
        out += key + "=" + EscapedValue(value) + "\n";
    };
    // The order must follow AppInfoKey, since the loop pairs both by index; a key added there
    // without a field here would leave a null pointer to be read.
    const std::string* fields[AppInfoKeyCount] = {&s.appName, &s.dataFileName, &s.cabBase, &s.appVersion};
    for (int k = 0; k < AppInfoKeyCount; ++k) line(PackageKeyName(AppInfoKey(k)), *fields[k]);
    line(package::kMachineKey, std::to_string(s.deviceKindIndex));
    line("DeviceKind", s.deviceKindName);
    for (const std::string& name : s.cabNames) line("Staged", name);
    line(kComponentKey, s.component);
    for (const std::string& name : s.cabFiles) line(kCabFilesKey, name);
    return out;
}

}  // namespace cepack
