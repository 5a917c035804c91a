# Cross-build for 64-bit Windows with Debian's mingw-w64, posix thread model
# (the win32 model lacks std::mutex and std::condition_variable_any).
# Everything is linked statically: the program needs only Windows' own DLLs.
# Third-party libraries come from the prefix that scripts/install-windows-deps.sh
# builds; pass it as -DZOVA_WINDOWS_DEPS=<prefix>.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(ZOVA_MINGW_TRIPLET x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${ZOVA_MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${ZOVA_MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${ZOVA_MINGW_TRIPLET}-windres)

set(ZOVA_WINDOWS_DEPS "" CACHE PATH "Prefix of the Windows builds of the third-party libraries")
# try_compile projects see the same prefix.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES ZOVA_WINDOWS_DEPS)

set(CMAKE_FIND_ROOT_PATH /usr/${ZOVA_MINGW_TRIPLET})
if(ZOVA_WINDOWS_DEPS)
  list(PREPEND CMAKE_FIND_ROOT_PATH ${ZOVA_WINDOWS_DEPS})
  list(PREPEND CMAKE_PREFIX_PATH ${ZOVA_WINDOWS_DEPS})
  # pkg-config reads only the Windows libraries' .pc files, never the host's.
  set(ENV{PKG_CONFIG_LIBDIR} ${ZOVA_WINDOWS_DEPS}/lib/pkgconfig:/usr/${ZOVA_MINGW_TRIPLET}/lib/pkgconfig)
  set(ENV{PKG_CONFIG_PATH} "")
  set(ENV{PKG_CONFIG_SYSROOT_DIR} "")
endif()
# Static libraries only (a found import library would need its DLL); the
# top CMakeLists restricts the library suffixes after the platform's files.
set(ZLIB_USE_STATIC_LIBS ON)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# Windows 10 and later; printf family of the C99 kind, so numbers print as on Linux.
set(CMAKE_C_FLAGS_INIT "-D_WIN32_WINNT=0x0A00 -DWINVER=0x0A00 -D__USE_MINGW_ANSI_STDIO=1")
set(CMAKE_CXX_FLAGS_INIT "${CMAKE_C_FLAGS_INIT}")
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")

# Test programs run under Wine.
find_program(ZOVA_WINE wine)
if(ZOVA_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${ZOVA_WINE})
endif()
