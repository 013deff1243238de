// Setup.ini read as the setup reads [AppInfo] and as the application manager
// reads [CEAppManager] and the component it names: the settings of one
// package, and the lines they come from, for the checks of build and verify
// and for `cepack list --settings`.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "package/ini_reader.h"
#include "setup/package_info.h"

namespace cepack {

// The application manager's part of Setup.ini: [CEAppManager] Component
// names a section, whose CabFiles lists the CAB files it installs.
extern const char kAppManagerSection[];  // "CEAppManager"
extern const char kComponentKey[];       // "Component"
extern const char kCabFilesKey[];        // "CabFiles"

// "BASE.SUFFIX.CAB", the name of a CAB file the hand-off stages, as the
// setup builds it; "" when it does not fit the setup's buffer.
std::string CabNameOf(const std::string& base, const char* suffix);

// [AppInfo] as Setup.ini gives it, before the setup's defaults and cuts.
// The pointers lead into the IniDocument it was read from.
struct AppInfoRead {
    const IniSection* section = nullptr;          // the [AppInfo] the setup reads; null without one
    const IniEntry* entry[AppInfoKeyCount] = {};  // the line each text key is read from, or null
    bool given[AppInfoKeyCount] = {};             // the key is there with an '='
    std::string text[AppInfoKeyCount];            // its value as read, uncut
    const IniEntry* machineEntry = nullptr;
    std::string machineText;                             // Machine's value as read
    bool hasMachine = false;                             // a value the setup reads as a number
    int32_t machine = package::kDefaultDeviceKindIndex;  // that number, else the default
    bool plainMachine = true;                            // a plain decimal number, or not given
};
AppInfoRead ReadAppInfo(const IniDocument& doc);

// [CEAppManager] and its component, as the application manager reads them.
struct AppManagerRead {
    const IniSection* section = nullptr;  // [CEAppManager]; null without one
    const IniEntry* componentEntry = nullptr;
    std::string component;                         // "" when it names none
    const IniSection* componentSection = nullptr;  // the section it names; null without one
    const IniEntry* cabFilesEntry = nullptr;
    bool hasCabFiles = false;           // CabFiles is there with an '='
    std::vector<std::string> cabFiles;  // its list, in order
};
AppManagerRead ReadAppManager(const IniDocument& doc);

// The package settings exactly as the setup ends up with them.
struct PackageSettings {
    std::string appName, dataFileName, cabBase, appVersion;
    int32_t machine = package::kDefaultDeviceKindIndex;          // as read: may lie outside the table
    int32_t deviceKindIndex = package::kDefaultDeviceKindIndex;  // the row the setup uses
    std::string deviceKindName;
    std::vector<std::string> cabNames;  // the entries the hand-off stages, in order
    std::string component;              // what the application manager is given
    std::vector<std::string> cabFiles;
};
PackageSettings SettingsOf(const AppInfoRead& app, const AppManagerRead& manager);
PackageSettings ReadPackageSettings(const std::string& iniText);

// "Key=value" lines of the settings, for people and scripts: Name, ZDX, CAB,
// Ver, Machine (the row the setup uses), DeviceKind, one Staged line per CAB
// file the hand-off stages, Component, one CabFiles line per file it lists.
// Values are escaped as EscapedValue escapes them (support/escape.h).
std::string SettingsLines(const PackageSettings& settings);

}  // namespace cepack
