// ceappmgr: a stand-in for the Windows CE application manager, for tests and
// the demo only.
//
// Started as `ceappmgr.exe "<dir>\Setup.ini"`, it records its command line,
// reads [CEAppManager] Component and that section's CabFiles from the INI,
// checks that every listed CAB lies beside the INI, and "installs" them by
// copying them into the emulated device folder:
//   %CESETUP_DEVICE_DIR%\windows\AppMgr\Install\<cab name>
// Nothing is copied unless every CAB is present.
//
// Both settings below may be Windows paths or Unix paths (read through Z:).
// Everything it does is appended, one line per fact, to the file named by
// CESETUP_APPMGR_LOG (default: ceappmgr.log beside the program):
//   start
//   cmdline <the command line exactly as received>
//   module <path of this program>
//   show <N> | show default   how it was asked to show its window: the show
//                             command its starter passed (SW_SHOW is 5), or
//                             none given
//   waiting <gate file>       only with CESETUP_APPMGR_GATE set: it waits
//                             for that file to exist before it goes on
//   ini <path of the INI>
//   component <name>
//   cab <name> present|missing
//   installed <name> <destination path>
//   result ok | result failed <reason>
// Exit code 0 when every CAB was installed, 1 otherwise.
#include <windows.h>

#include <cstring>

namespace {

constexpr DWORD kTextCapacity = 4096;

char g_logPath[MAX_PATH];

void LogLine(const char* a, const char* b = nullptr, const char* c = nullptr, const char* d = nullptr) {
    HANDLE log = CreateFileA(g_logPath, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                             OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (log == INVALID_HANDLE_VALUE) return;
    const char* parts[] = {a, b, c, d};
    DWORD written = 0;
    bool first = true;
    for (const char* part : parts) {
        if (part == nullptr) continue;
        if (!first) WriteFile(log, " ", 1, &written, nullptr);
        WriteFile(log, part, static_cast<DWORD>(strlen(part)), &written, nullptr);
        first = false;
    }
    WriteFile(log, "\r\n", 2, &written, nullptr);
    CloseHandle(log);
}

// An environment setting as a Windows path: a Unix path (leading slash), as
// the test harness may give it, is read through drive Z:.
bool ReadPathSetting(const char* name, char* out, DWORD capacity) {
    char value[MAX_PATH];
    DWORD n = GetEnvironmentVariableA(name, value, sizeof(value));
    if (n == 0 || n >= sizeof(value)) return false;
    DWORD at = 0;
    if (value[0] == '/') {
        if (capacity < 3) return false;
        out[at++] = 'Z';
        out[at++] = ':';
    }
    for (const char* p = value; *p != '\0'; ++p) {
        if (at + 1 >= capacity) return false;
        out[at++] = *p == '/' ? '\\' : *p;
    }
    while (at > 3 && out[at - 1] == '\\') --at;
    out[at] = '\0';
    return true;
}

// CESETUP_APPMGR_GATE names a file: the stand-in does its work only once
// that file exists (a minute at most), so that a test can see what the setup
// does while the application manager is still coming up.
void WaitForGate() {
    char gate[MAX_PATH];
    if (!ReadPathSetting("CESETUP_APPMGR_GATE", gate, sizeof(gate))) return;
    LogLine("waiting", gate);
    for (int waited = 0; waited < 60000 && GetFileAttributesA(gate) == INVALID_FILE_ATTRIBUTES; waited += 50)
        Sleep(50);
}

void ChooseLogPath() {
    if (ReadPathSetting("CESETUP_APPMGR_LOG", g_logPath, sizeof(g_logPath))) return;
    DWORD n;
    n = GetModuleFileNameA(nullptr, g_logPath, sizeof(g_logPath));
    if (n == 0 || n >= sizeof(g_logPath)) {
        lstrcpyA(g_logPath, "ceappmgr.log");
        return;
    }
    char* slash = strrchr(g_logPath, '\\');
    char* name = slash != nullptr ? slash + 1 : g_logPath;
    if (static_cast<size_t>(name - g_logPath) + sizeof("ceappmgr.log") > sizeof(g_logPath)) return;
    lstrcpyA(name, "ceappmgr.log");
}

// The first argument after the program name, quotes removed, into `out`.
bool FirstArgument(const char* commandLine, char* out, size_t capacity) {
    const char* p = commandLine;
    if (*p == '"') {
        p = strchr(p + 1, '"');
        if (p == nullptr) return false;
        ++p;
    } else {
        while (*p != '\0' && *p != ' ' && *p != '\t') ++p;
    }
    while (*p == ' ' || *p == '\t') ++p;
    const char* end;
    if (*p == '"') {
        ++p;
        end = strchr(p, '"');
        if (end == nullptr) end = p + strlen(p);
    } else {
        end = p;
        while (*end != '\0' && *end != ' ' && *end != '\t') ++end;
    }
    size_t length = static_cast<size_t>(end - p);
    if (length == 0 || length >= capacity) return false;
    memcpy(out, p, length);
    out[length] = '\0';
    return true;
}

bool Join(char* out, size_t capacity, const char* dir, const char* name) {
    size_t a = strlen(dir), b = strlen(name);
    bool slash = a > 0 && dir[a - 1] != '\\';
    if (a + (slash ? 1 : 0) + b + 1 > capacity) return false;
    memmove(out, dir, a);  // out may be dir itself
    if (slash) out[a++] = '\\';
    memcpy(out + a, name, b + 1);
    return true;
}

// Splits CabFiles in place: comma-separated, blanks around names dropped.
int SplitList(char* list, char** names, int maxNames) {
    int count = 0;
    char* p = list;
    while (*p != '\0' && count < maxNames) {
        while (*p == ' ' || *p == '\t') ++p;
        char* start = p;
        while (*p != '\0' && *p != ',') ++p;
        char* end = p;
        if (*p == ',') *p++ = '\0';
        while (end > start && (end[-1] == ' ' || end[-1] == '\t')) --end;
        *end = '\0';
        if (*start != '\0') names[count++] = start;
    }
    return count;
}

int Fail(const char* reason) {
    LogLine("result failed", reason);
    return 1;
}

int Run() {
    const char* commandLine = GetCommandLineA();
    LogLine("start");
    LogLine("cmdline", commandLine);
    char module[MAX_PATH];
    DWORD length = GetModuleFileNameA(nullptr, module, sizeof(module));
    if (length > 0 && length < sizeof(module)) LogLine("module", module);
    STARTUPINFOA startup;
    GetStartupInfoA(&startup);
    char show[16] = "default";
    if (startup.dwFlags & STARTF_USESHOWWINDOW) wsprintfA(show, "%u", unsigned(startup.wShowWindow));
    LogLine("show", show);
    WaitForGate();

    char ini[MAX_PATH];
    if (!FirstArgument(commandLine, ini, sizeof(ini))) return Fail("no Setup.ini argument");
    LogLine("ini", ini);
    if (GetFileAttributesA(ini) == INVALID_FILE_ATTRIBUTES) return Fail("Setup.ini not found");

    char folder[MAX_PATH];
    lstrcpyA(folder, ini);
    char* slash = strrchr(folder, '\\');
    if (slash == nullptr) return Fail("Setup.ini path has no folder");
    slash[1] = '\0';

    static char component[kTextCapacity];
    static char cabList[kTextCapacity];
    GetPrivateProfileStringA("CEAppManager", "Component", "", component, kTextCapacity, ini);
    if (component[0] == '\0') return Fail("no [CEAppManager] Component");
    LogLine("component", component);
    GetPrivateProfileStringA(component, "CabFiles", "", cabList, kTextCapacity, ini);

    char* names[64];
    int count = SplitList(cabList, names, 64);
    if (count == 0) return Fail("no CabFiles");

    bool allPresent = true;
    char source[MAX_PATH];
    for (int i = 0; i < count; ++i) {
        bool present = Join(source, sizeof(source), folder, names[i]) &&
                       GetFileAttributesA(source) != INVALID_FILE_ATTRIBUTES;
        LogLine("cab", names[i], present ? "present" : "missing");
        allPresent = allPresent && present;
    }
    if (!allPresent) return Fail("a CAB is missing");

    char device[MAX_PATH];
    if (!ReadPathSetting("CESETUP_DEVICE_DIR", device, sizeof(device))) {
        return Fail("CESETUP_DEVICE_DIR not set");
    }
    char target[MAX_PATH];
    const char* parts[] = {"windows", "AppMgr", "Install"};
    lstrcpyA(target, device);
    CreateDirectoryA(target, nullptr);
    for (const char* part : parts) {
        if (!Join(target, sizeof(target), target, part)) return Fail("device path too long");
        CreateDirectoryA(target, nullptr);
    }

    char destination[MAX_PATH];
    for (int i = 0; i < count; ++i) {
        if (!Join(source, sizeof(source), folder, names[i]) ||
            !Join(destination, sizeof(destination), target, names[i])) {
            return Fail("path too long");
        }
        if (!CopyFileA(source, destination, FALSE)) {
            LogLine("result failed copy of", names[i]);
            return 1;
        }
        LogLine("installed", names[i], destination);
    }
    LogLine("result ok");
    return 0;
}

}  // namespace

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
    ChooseLogPath();
    return Run();
}
