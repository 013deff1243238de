# Native 32-bit x86 build with Debian's multilib GCC (g++-multilib) and the
# i386 GoogleTest (libgtest-dev:i386): the core's unit tests run once more
# with 32-bit words, the branches the setup program itself takes.
set(CMAKE_C_FLAGS_INIT -m32)
set(CMAKE_CXX_FLAGS_INIT -m32)
set(CMAKE_EXE_LINKER_FLAGS_INIT -m32)
set(CMAKE_SHARED_LINKER_FLAGS_INIT -m32)
set(CMAKE_LIBRARY_ARCHITECTURE i386-linux-gnu)
