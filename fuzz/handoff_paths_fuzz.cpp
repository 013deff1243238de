// The path and command-line builders of the hand-off and of the driver over
// arbitrary texts and buffer sizes. Each result must be exactly the text the
// rule gives when it fits and the empty string otherwise, and no builder may
// write past its buffer (a heap block of exactly the given capacity).
#include <cstring>
#include <memory>

#include "device/app_manager.h"
#include "fuzz_support.h"
#include "setup/package_info.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FieldReader in{data, size, 0};
    const uint8_t flags = TakeByte(&in);
    // Around the real 260-byte buffers, and every small size.
    const size_t capacity = (flags & 0x80) ? TakeU16(&in) % 300 : handoff::kBufferCapacity;
    const PlatformFamily family = (flags & 1) ? Family9x : FamilyNt;
    const std::string appPaths = TakeText(&in);
    const std::string tempDir = TakeText(&in);
    const std::string cabBase = TakeText(&in);
    const std::string suffix = TakeText(&in);

    // Staging directory: the manager's folder on 9x, the temporary one on NT.
    std::unique_ptr<char[]> staging(new char[capacity ? capacity : 1]);
    HandOffBuildResult r =
        BuildStagingDir(staging.get(), capacity, family, appPaths.c_str(), tempDir.c_str(), cabBase.c_str());
    std::string expectedStaging;
    if (family == Family9x && appPaths.size() < handoff::kAppManagerFileNameLength) {
        FUZZ_CHECK(r == HandOffNoBase);
        FUZZ_CHECK(capacity == 0 || staging[0] == '\0');
    } else {
        expectedStaging = (family == Family9x ? appPaths.substr(0, appPaths.size() - 12) : tempDir) + cabBase;
        CheckBuiltText(capacity, expectedStaging, HandOffOk, HandOffTooLong, [&](char* out, size_t cap) {
            return BuildStagingDir(out, cap, family, appPaths.c_str(), tempDir.c_str(), cabBase.c_str());
        });
    }

    CheckBuiltText(
        capacity, cabBase + "." + suffix + ".CAB", HandOffOk, HandOffTooLong,
        [&](char* out, size_t cap) { return BuildCabEntryName(out, cap, cabBase.c_str(), suffix.c_str()); });

    // The command line, with the staging directory as built (or the raw text
    // when it did not fit, which the hand-off would never pass on).
    const std::string stagingText = expectedStaging.size() < capacity ? expectedStaging : tempDir;
    const bool quoted = !appPaths.empty() && appPaths[0] == '"';
    const std::string program = quoted ? appPaths : "\"" + appPaths + "\"";
    CheckBuiltText(capacity, program + " \"" + stagingText + "\\Setup.ini\"", HandOffOk, HandOffTooLong,
                   [&](char* out, size_t cap) {
                       return BuildAppManagerCommandLine(out, cap, appPaths.c_str(), stagingText.c_str());
                   });

    // One pair of quotes around the whole App Paths value is dropped, and
    // nothing else changes.
    std::string unquoted = appPaths;
    if (unquoted.size() >= 2 && unquoted.front() == '"' && unquoted.back() == '"')
        unquoted = unquoted.substr(1, unquoted.size() - 2);
    std::unique_ptr<char[]> value(new char[appPaths.size() + 1]);
    memcpy(value.get(), appPaths.c_str(), appPaths.size() + 1);
    UnquoteAppPathsValue(value.get());
    FUZZ_CHECK(unquoted == value.get());

    // The run's own folder: the temporary directory, "~cs", four hex digits
    // and a backslash, or the empty string when that does not fit.
    const uint32_t processId = TakeU16(&in), attempt = TakeByte(&in);
    std::string folder = tempDir + "~cs0000\\";
    std::unique_ptr<char[]> built(new char[folder.size() + 1]);
    FUZZ_CHECK(BuildRunFolderPath(built.get(), folder.size() + 1, tempDir.c_str(), processId, attempt));
    folder = built.get();
    FUZZ_CHECK(folder.compare(0, tempDir.size() + 3, tempDir + "~cs") == 0 && folder.back() == '\\');
    FUZZ_CHECK(folder.find_first_not_of("0123456789ABCDEF", tempDir.size() + 3) == folder.size() - 1);
    CheckBuiltText(capacity, folder, true, false, [&](char* out, size_t cap) {
        return BuildRunFolderPath(out, cap, tempDir.c_str(), processId, attempt);
    });

    // The driver's paths: Setup.ini beside the temporary directory's slash,
    // the data file joined with none, the device path in UTF-16.
    CheckBuiltText(capacity, tempDir + "\\Setup.ini", true, false,
                   [&](char* out, size_t cap) { return BuildSetupIniPath(out, cap, tempDir.c_str()); });
    CheckBuiltText(capacity, tempDir + cabBase, true, false, [&](char* out, size_t cap) {
        return BuildLocalDataPath(out, cap, tempDir.c_str(), cabBase.c_str());
    });
    std::u16string wide;
    for (char c : suffix) wide += char16_t(uint8_t(c));
    const std::u16string device = u"\\windows\\" + wide;
    std::unique_ptr<char16_t[]> deviceOut(new char16_t[capacity ? capacity : 1]);
    bool fits = BuildDeviceDataPath(deviceOut.get(), capacity, wide.c_str());
    FUZZ_CHECK(fits == (device.size() < capacity));
    if (fits)
        FUZZ_CHECK(device == deviceOut.get());
    else
        FUZZ_CHECK(capacity == 0 || deviceOut[0] == u'\0');
    return 0;
}
