# Cross build for Windows x86-64 with Debian's MinGW-w64 (g++-mingw-w64-x86-64); tests run under wine64.
#
#   cmake -S . -B build-windows -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake
#
# (scripts/build-windows.sh does exactly this.)
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(VH_MINGW_TRIPLET x86_64-w64-mingw32)

# The "posix" flavour of the compiler has the C++ thread library (std::thread, std::mutex); the "win32"
# flavour of GCC 12 lacks it. Fall back to the plain names when only the default flavour is present.
foreach(tool gcc g++)
  if(EXISTS /usr/bin/${VH_MINGW_TRIPLET}-${tool}-posix)
    set(VH_MINGW_${tool} /usr/bin/${VH_MINGW_TRIPLET}-${tool}-posix)
  else()
    set(VH_MINGW_${tool} ${VH_MINGW_TRIPLET}-${tool})
  endif()
endforeach()
set(CMAKE_C_COMPILER ${VH_MINGW_gcc})
set(CMAKE_CXX_COMPILER ${VH_MINGW_g++})
set(CMAKE_RC_COMPILER ${VH_MINGW_TRIPLET}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${VH_MINGW_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Everything static (libgcc, libstdc++, winpthread): the .exe files run under wine, or on a bare Windows,
# without any MinGW DLL next to them.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")

# Windows 10 API level: the process-attribute list used to limit inherited handles is declared only from Vista on.
set(CMAKE_C_FLAGS_INIT "-D_WIN32_WINNT=0x0A00 -DWINVER=0x0A00")
set(CMAKE_CXX_FLAGS_INIT "-D_WIN32_WINNT=0x0A00 -DWINVER=0x0A00")

# ctest runs the Windows test programs through wine (WINEPREFIX comes from the caller; see the wrapper).
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/../scripts/wine-run.sh)
