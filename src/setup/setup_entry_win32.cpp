// The program's entry point, in place of the C runtime's start-up code.
//
// The setup uses nothing of that start-up: no stdio, no atexit, no
// command-line vector, no thread-local data, no floating point; the few
// library functions it calls (memset, strlen and the like) need no set-up.
// The runtime's start-up and what it drags in (its pseudo-relocation and
// section walkers, its thread and TLS support, its error handlers) was some
// 10 KB of every setup's download. What the runtime would hand WinMain is
// handed over here the same way: the module's handle, no previous instance,
// the command line after the program's name and the start-up show command.
// Static constructors still run, in the order the runtime would run them,
// should a later change bring one.
#include <windows.h>

int WINAPI WinMain(HINSTANCE instance, HINSTANCE previous, LPSTR commandLine, int show);

// The linker puts the constructor list between these two words: the first
// is -1 (or the count), the list ends with 0.
extern "C" void (*__CTOR_LIST__[])();

namespace {

void RunStaticConstructors() {
    size_t count = reinterpret_cast<size_t>(__CTOR_LIST__[0]);
    if (count == static_cast<size_t>(-1)) {
        count = 0;
        while (__CTOR_LIST__[count + 1] != nullptr) ++count;
    }
    for (size_t i = count; i >= 1; --i) __CTOR_LIST__[i]();
}

// The command line after the program's name and the blanks that follow it:
// a quoted name runs to the next quote, a plain one to the first blank.
LPSTR CommandLineAfterProgramName() {
    char* p = GetCommandLineA();
    if (*p == '"') {
        ++p;
        while (*p != '\0' && *p != '"') ++p;
        if (*p == '"') ++p;
    } else {
        while (*p != '\0' && *p != ' ' && *p != '\t') ++p;
    }
    while (*p == ' ' || *p == '\t') ++p;
    return p;
}

}  // namespace

extern "C" void WINAPI SetupEntry() {
    RunStaticConstructors();
    STARTUPINFOA startup;
    startup.cb = sizeof(startup);
    GetStartupInfoA(&startup);
    const int show = (startup.dwFlags & STARTF_USESHOWWINDOW) != 0 ? startup.wShowWindow : SW_SHOWDEFAULT;
    const int code = WinMain(GetModuleHandleA(nullptr), nullptr, CommandLineAfterProgramName(), show);
    ExitProcess(static_cast<UINT>(code));
}
