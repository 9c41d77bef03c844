# The launcher's Windows resources (icon group, manifest, version record) for any target of the Windows build:
#
#   include(${PROJECT_SOURCE_DIR}/cmake/windows-resources.cmake)
#   vh_add_windows_resources(my-target)
#
# The icon file is built from assets/icons/icon-{16,24,32,48,64,256}.png by scripts/make-ico.py. Until those renderings
# exist in the tree, stand-in PNGs written by the same script take their place (with a warning).
include_guard(GLOBAL)
enable_language(RC)
find_package(Python3 REQUIRED COMPONENTS Interpreter)

set(VH_ICON_SIZES 16 24 32 48 64 256)
set(VH_RESOURCE_DIR ${PROJECT_SOURCE_DIR}/resources/windows)
set(VH_RESOURCE_BINARY_DIR ${CMAKE_BINARY_DIR}/resources/windows)

# The renderings of the monogram (scripts/make-icons.sh) are assets/icons/icon-<size>.png.
set(vh_icon_pngs)
set(vh_icons_complete TRUE)
foreach(size ${VH_ICON_SIZES})
  set(vh_icon_png ${PROJECT_SOURCE_DIR}/assets/icons/icon-${size}.png)
  if(NOT EXISTS ${vh_icon_png} AND EXISTS ${PROJECT_SOURCE_DIR}/assets/icons/${size}.png)
    set(vh_icon_png ${PROJECT_SOURCE_DIR}/assets/icons/${size}.png)
  endif()
  list(APPEND vh_icon_pngs ${vh_icon_png})
  if(NOT EXISTS ${vh_icon_png})
    set(vh_icons_complete FALSE)
  endif()
endforeach()

if(NOT vh_icons_complete)
  message(WARNING "assets/icons/icon-{16,24,32,48,64,256}.png missing: the Windows icon uses stand-in images")
  set(vh_icon_pngs)
  foreach(size ${VH_ICON_SIZES})
    list(APPEND vh_icon_pngs ${VH_RESOURCE_BINARY_DIR}/placeholder/${size}.png)
  endforeach()
  add_custom_command(
    OUTPUT ${vh_icon_pngs}
    COMMAND Python3::Interpreter ${PROJECT_SOURCE_DIR}/scripts/make-ico.py
            --placeholder-pngs ${VH_RESOURCE_BINARY_DIR}/placeholder
    DEPENDS ${PROJECT_SOURCE_DIR}/scripts/make-ico.py
    COMMENT "Writing stand-in icon images")
endif()

add_custom_command(
  OUTPUT ${VH_RESOURCE_BINARY_DIR}/launcher.ico
  COMMAND Python3::Interpreter ${PROJECT_SOURCE_DIR}/scripts/make-ico.py
          -o ${VH_RESOURCE_BINARY_DIR}/launcher.ico ${vh_icon_pngs}
  DEPENDS ${PROJECT_SOURCE_DIR}/scripts/make-ico.py ${vh_icon_pngs}
  COMMENT "Building launcher.ico")
add_custom_target(vh_windows_icon DEPENDS ${VH_RESOURCE_BINARY_DIR}/launcher.ico)

function(vh_add_windows_resources target)
  # The first includer's directory scope holds the variables above; recompute them for any other caller.
  set(VH_RESOURCE_DIR ${PROJECT_SOURCE_DIR}/resources/windows)
  set(VH_RESOURCE_BINARY_DIR ${CMAKE_BINARY_DIR}/resources/windows)
  target_sources(${target} PRIVATE ${VH_RESOURCE_DIR}/launcher.rc)
  set_source_files_properties(${VH_RESOURCE_DIR}/launcher.rc TARGET_DIRECTORY ${target} PROPERTIES
    OBJECT_DEPENDS "${VH_RESOURCE_BINARY_DIR}/launcher.ico;${VH_RESOURCE_DIR}/launcher.manifest")
  add_dependencies(${target} vh_windows_icon)
  # windres looks for the files that the .rc names in its include folders: the generated icon, the manifest.
  target_include_directories(${target} PRIVATE $<$<COMPILE_LANGUAGE:RC>:${VH_RESOURCE_BINARY_DIR}>
                                               $<$<COMPILE_LANGUAGE:RC>:${VH_RESOURCE_DIR}>)
endfunction()
