# The codec libraries of the Windows cross build, as imported targets visible to every folder:
#
#   ZLIB::ZLIB            Debian's libz-mingw-w64-dev (static libz.a, never the DLL import library)
#   BZip2::BZip2          libbz2.a      } built from Debian's source packages by scripts/mingw-codec-libs.sh
#   LibLZMA::LibLZMA      liblzma.a     } into the folder given as VH_MINGW_LIBS_DIR
#   vh::zstd              libzstd.a     }
#   vh::deflate           libdeflate.a  }
#   vh::brotlidec         libbrotlidec.a, with libbrotlicommon.a behind it (for the stored page)
#
# Static libraries only: the programs stay single .exe files that run without any DLL beside them.
set(VH_MINGW_LIBS_DIR "" CACHE PATH "Folder with include/ and lib/ from scripts/mingw-codec-libs.sh")

if(NOT VH_MINGW_LIBS_DIR OR NOT EXISTS "${VH_MINGW_LIBS_DIR}/complete")
  message(FATAL_ERROR "The Windows build needs the MinGW codec libraries: run scripts/mingw-codec-libs.sh and "
                      "pass its folder as -DVH_MINGW_LIBS_DIR (scripts/build-windows.sh does both), "
                      "or configure with -DVH_WITH_CODEC_LIBS=OFF.")
endif()

set(_vh_sysroot /usr/${VH_MINGW_TRIPLET})
if(NOT EXISTS ${_vh_sysroot}/lib/libz.a)
  message(FATAL_ERROR "${_vh_sysroot}/lib/libz.a is missing: apt-get install libz-mingw-w64-dev")
endif()

function(_vh_static_library target file include_dir)
  add_library(${target} STATIC IMPORTED GLOBAL)
  set_target_properties(${target} PROPERTIES IMPORTED_LOCATION ${file} INTERFACE_INCLUDE_DIRECTORIES ${include_dir})
endfunction()

_vh_static_library(ZLIB::ZLIB ${_vh_sysroot}/lib/libz.a ${_vh_sysroot}/include)
_vh_static_library(BZip2::BZip2 ${VH_MINGW_LIBS_DIR}/lib/libbz2.a ${VH_MINGW_LIBS_DIR}/include)
_vh_static_library(LibLZMA::LibLZMA ${VH_MINGW_LIBS_DIR}/lib/liblzma.a ${VH_MINGW_LIBS_DIR}/include)
# Without it lzma.h declares every function as imported from liblzma.dll.
set_property(TARGET LibLZMA::LibLZMA PROPERTY INTERFACE_COMPILE_DEFINITIONS LZMA_API_STATIC)
_vh_static_library(vh::zstd ${VH_MINGW_LIBS_DIR}/lib/libzstd.a ${VH_MINGW_LIBS_DIR}/include)
_vh_static_library(vh::deflate ${VH_MINGW_LIBS_DIR}/lib/libdeflate.a ${VH_MINGW_LIBS_DIR}/include)
_vh_static_library(vh::brotlicommon ${VH_MINGW_LIBS_DIR}/lib/libbrotlicommon.a ${VH_MINGW_LIBS_DIR}/include)
_vh_static_library(vh::brotlidec ${VH_MINGW_LIBS_DIR}/lib/libbrotlidec.a ${VH_MINGW_LIBS_DIR}/include)
set_property(TARGET vh::brotlidec PROPERTY INTERFACE_LINK_LIBRARIES vh::brotlicommon)
