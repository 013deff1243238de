// Setup.ini bytes to the package settings and on to the welcome dialog's
// three texts. The settings must take their defaults and cuts as the setup
// reads them (checked against the packing tool's own reading of the same
// text), stay NUL-terminated in their fields, pick a row of the device kind
// table, and the texts must be whole in the 10000-byte scratch buffer and
// never reach past a smaller one.
#include <memory>

#include "fuzz_support.h"
#include "common/byte_order.h"
#include "package/ini_reader.h"
#include "setup/device_kinds.h"
#include "setup/package_info.h"
#include "ui/licence_texts.h"
#include "ui/welcome_text.h"

namespace {

constexpr size_t kScratchSize = 10000;

std::string Cut(const std::string& value, int capacity) {
    std::string s = value.substr(0, value.find('\0'));
    return s.size() > size_t(capacity - 1) ? s.substr(0, size_t(capacity - 1)) : s;
}

bool Terminated(const char* field, int capacity) { return memchr(field, 0, size_t(capacity)) != nullptr; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    // First two bytes: the capacity of the small buffer; the rest is the file.
    const size_t smallCapacity = size_t(ReadLe16(data)) % 700;
    const std::string text(reinterpret_cast<const char*>(data + 2), size - 2);

    std::string values[AppInfoKeyCount];
    bool found[AppInfoKeyCount];
    AppInfoValues appInfo{};
    for (int k = 0; k < AppInfoKeyCount; ++k) {
        found[k] = IniFindValue(text, package::kSection, PackageKeyName(AppInfoKey(k)), &values[k]);
        appInfo.text[k] = found[k] ? values[k].c_str() : nullptr;
    }
    std::string machineText;
    appInfo.hasMachine = IniFindValue(text, package::kSection, package::kMachineKey, &machineText);
    appInfo.machine = IniReadInt(text, package::kSection, package::kMachineKey, 1, nullptr);

    PackageInfo info;
    memset(&info, 0x5A, sizeof info);  // no field may rely on arriving zeroed
    PackageInfoFromValues(&info, appInfo);

    FUZZ_CHECK(Terminated(info.appName, package::kAppNameCapacity));
    FUZZ_CHECK(Terminated(info.dataFileName, package::kDataFileNameCapacity));
    FUZZ_CHECK(Terminated(info.cabBase, package::kCabBaseCapacity));
    FUZZ_CHECK(Terminated(info.appVersion, package::kAppVersionCapacity));
    const std::string name = found[AppInfoName] ? Cut(values[AppInfoName], package::kAppNameCapacity)
                                                : std::string(package::kTitleDefault);
    FUZZ_CHECK(name == info.appName);
    FUZZ_CHECK(Cut(found[AppInfoZdx] ? values[AppInfoZdx] : name, package::kDataFileNameCapacity) ==
               info.dataFileName);
    FUZZ_CHECK(Cut(found[AppInfoCab] ? values[AppInfoCab] : name, package::kCabBaseCapacity) == info.cabBase);
    FUZZ_CHECK(Cut(found[AppInfoVer] ? values[AppInfoVer] : package::kVersionDefault,
                   package::kAppVersionCapacity) == info.appVersion);
    // The packing tool reads the same text the same way.
    FUZZ_CHECK(
        Cut(IniReadString(text, package::kSection, "Name", package::kTitleDefault, package::kAppNameCapacity),
            package::kAppNameCapacity) == info.appName);
    FUZZ_CHECK(info.deviceKindIndex == (appInfo.hasMachine ? appInfo.machine : 1));

    // Any Machine value gives a row of the table.
    const int32_t row = DeviceKindIndexOrDefault(info.deviceKindIndex);
    FUZZ_CHECK(row >= 0 && row < devicekind::kCount);
    const DeviceKind& kind = DeviceKindAt(info.deviceKindIndex);
    FUZZ_CHECK(&kind == &DeviceKindTable[row]);
    FUZZ_CHECK(kind.suffixCount >= 1 && kind.suffixCount <= devicekind::kMaxSuffixes);

    // The three texts in the scratch buffer.
    std::unique_ptr<char[]> scratch(new char[kScratchSize]);
    const std::string caption = std::string(info.appName) + " for Windows CE Setup";
    FUZZ_CHECK(BuildCaptionText(scratch.get(), kScratchSize, info.appName) == TextOk);
    FUZZ_CHECK(caption == scratch.get());

    FUZZ_CHECK(BuildWelcomeText(scratch.get(), kScratchSize, info.appName, info.appVersion,
                                DeviceKindEnglishName(info.deviceKindIndex)) == TextOk);
    const std::string welcome = scratch.get();
    const std::string opening =
        "Wecome to " + std::string(info.appName) + " version " + info.appVersion + " Setup.";
    FUZZ_CHECK(welcome.compare(0, opening.size(), opening) == 0);
    FUZZ_CHECK(
        welcome.size() >= strlen(PublisherNotice) &&
        welcome.compare(welcome.size() - strlen(PublisherNotice), std::string::npos, PublisherNotice) == 0);

    const std::string licence = std::string(LicenceLeadIn) + info.appName + LicenceBody;
    FUZZ_CHECK(BuildLicenceText(scratch.get(), kScratchSize, info.appName) == TextOk);
    FUZZ_CHECK(licence == scratch.get());

    CheckBuiltText(smallCapacity, caption, TextOk, TextTooLong,
                   [&](char* out, size_t cap) { return BuildCaptionText(out, cap, info.appName); });
    CheckBuiltText(smallCapacity, welcome, TextOk, TextTooLong, [&](char* out, size_t cap) {
        return BuildWelcomeText(out, cap, info.appName, info.appVersion,
                                DeviceKindEnglishName(info.deviceKindIndex));
    });
    CheckBuiltText(smallCapacity, licence, TextOk, TextTooLong,
                   [&](char* out, size_t cap) { return BuildLicenceText(out, cap, info.appName); });
    return 0;
}
