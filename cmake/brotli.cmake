# brotli for the stored page, as vh_brotlidec and vh_brotlienc: pkg-config on Linux; on Windows the static
# MinGW build that scripts/mingw-libs.sh leaves in a cache outside the sources (VH_MINGW_LIBS, its prefix).
# Sets VH_BROTLI_FOUND.
include_guard(GLOBAL)
set(VH_BROTLI_FOUND FALSE)
if(WIN32)
  set(VH_MINGW_LIBS "" CACHE PATH "Prefix of the static MinGW libraries built by scripts/mingw-libs.sh")
  # Plain paths, not find_library: the toolchain roots every search under the MinGW system folder.
  set(vh_brotli_libs ${VH_MINGW_LIBS}/lib/libbrotlidec-static.a ${VH_MINGW_LIBS}/lib/libbrotlienc-static.a
                     ${VH_MINGW_LIBS}/lib/libbrotlicommon-static.a)
  set(VH_BROTLI_FOUND TRUE)
  foreach(file ${VH_MINGW_LIBS}/include/brotli/decode.h ${vh_brotli_libs})
    if(NOT VH_MINGW_LIBS OR NOT EXISTS ${file})
      set(VH_BROTLI_FOUND FALSE)
    endif()
  endforeach()
  if(VH_BROTLI_FOUND)
    add_library(vh_brotlidec INTERFACE)
    target_include_directories(vh_brotlidec SYSTEM INTERFACE ${VH_MINGW_LIBS}/include)
    target_link_libraries(vh_brotlidec INTERFACE ${VH_MINGW_LIBS}/lib/libbrotlidec-static.a
                                                 ${VH_MINGW_LIBS}/lib/libbrotlicommon-static.a)
    add_library(vh_brotlienc INTERFACE)
    target_include_directories(vh_brotlienc SYSTEM INTERFACE ${VH_MINGW_LIBS}/include)
    target_link_libraries(vh_brotlienc INTERFACE ${VH_MINGW_LIBS}/lib/libbrotlienc-static.a
                                                 ${VH_MINGW_LIBS}/lib/libbrotlicommon-static.a)
  else()
    message(WARNING "No MinGW brotli under VH_MINGW_LIBS (scripts/mingw-libs.sh): the launcher is left out")
  endif()
else()
  pkg_check_modules(BROTLIDEC REQUIRED IMPORTED_TARGET libbrotlidec)
  pkg_check_modules(BROTLIENC REQUIRED IMPORTED_TARGET libbrotlienc)
  add_library(vh_brotlidec INTERFACE)
  target_link_libraries(vh_brotlidec INTERFACE PkgConfig::BROTLIDEC)
  add_library(vh_brotlienc INTERFACE)
  target_link_libraries(vh_brotlienc INTERFACE PkgConfig::BROTLIENC)
  set(VH_BROTLI_FOUND TRUE)
endif()
