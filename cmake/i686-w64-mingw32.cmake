# CMake toolchain for Debian's 32-bit MinGW-w64 cross compiler
# (packages g++-mingw-w64-i686, wine, wine32:i386).
#
#   cmake -S . -B build-win32 -DCMAKE_TOOLCHAIN_FILE=cmake/i686-w64-mingw32.cmake
#   cmake --build build-win32 -j && ctest --test-dir build-win32 -j8
#
# Test executables run under Wine through cmake/wine-run.sh, in a private
# prefix <build>/wineprefix (override with -DNSEQ_WINEPREFIX=DIR).

set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86)

set(NSEQ_MINGW_TRIPLE i686-w64-mingw32)

# Debian ships two variants of the compiler. GCC 12's -win32 one has no
# std::mutex / std::thread / std::condition_variable, and GoogleTest 1.12
# does not compile without them (gtest-port.h, even with
# gtest_disable_pthreads). The -posix one has the full thread library; its
# one extra runtime, libwinpthread, is linked statically below.
set(CMAKE_C_COMPILER   ${NSEQ_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${NSEQ_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER  ${NSEQ_MINGW_TRIPLE}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${NSEQ_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Static C/C++ runtime and winpthread: the DLL and the test programs then
# import nothing but Windows system DLLs (KERNEL32, msvcrt, USER32, ...).
# -static only makes the linker prefer lib*.a; the system import libraries
# are .a files too, so system DLLs are still imported as usual.
set(NSEQ_MINGW_STATIC_RUNTIME "-static -static-libgcc -static-libstdc++")
set(CMAKE_EXE_LINKER_FLAGS_INIT    "${NSEQ_MINGW_STATIC_RUNTIME}")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "${NSEQ_MINGW_STATIC_RUNTIME}")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "${NSEQ_MINGW_STATIC_RUNTIME}")

# Run target executables (add_test, gtest_discover_tests, custom commands)
# under Wine. The project reads this file with CMAKE_BINARY_DIR already set
# to its build folder (try_compile scratch projects read it too, with their
# own folder, but try_run runs its program with the calling project's
# emulator, so the same prefix).
set(NSEQ_WINEPREFIX "${CMAKE_BINARY_DIR}/wineprefix" CACHE PATH
    "Wine prefix used to run the Windows test programs")
set(CMAKE_CROSSCOMPILING_EMULATOR
    "${CMAKE_CURRENT_LIST_DIR}/wine-run.sh;--prefix=${NSEQ_WINEPREFIX}")
