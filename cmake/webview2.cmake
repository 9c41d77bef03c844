# The WebView2 SDK for the Windows build: headers and WebView2Loader from the NuGet package that
# scripts/webview2-sdk.sh restores into a cache outside the sources (scripts/build-windows.sh passes its folder).
#
#   VH_WEBVIEW2_SDK   the package folder (…/microsoft.web.webview2/<version>)
#
# Sets VH_WEBVIEW2_FOUND, and when found the target vh::webview2_sdk and VH_WEBVIEW2_LOADER_DLL (to ship beside
# the executable). Without it the launcher is left out and everything else still builds.
include_guard(GLOBAL)
set(VH_WEBVIEW2_SDK "" CACHE PATH "The restored Microsoft.Web.WebView2 package folder")

set(VH_WEBVIEW2_FOUND FALSE)
set(vh_webview2_native ${VH_WEBVIEW2_SDK}/build/native)
if(VH_WEBVIEW2_SDK AND EXISTS ${vh_webview2_native}/include/WebView2.h
   AND EXISTS ${vh_webview2_native}/x64/WebView2Loader.dll.lib AND EXISTS ${vh_webview2_native}/x64/WebView2Loader.dll)
  set(VH_WEBVIEW2_FOUND TRUE)
  set(VH_WEBVIEW2_LOADER_DLL ${vh_webview2_native}/x64/WebView2Loader.dll)
  add_library(vh_webview2_sdk INTERFACE)
  # SYSTEM: the SDK's own headers are not ours to warn about. The shim supplies what MinGW lacks.
  target_include_directories(vh_webview2_sdk SYSTEM INTERFACE ${PROJECT_SOURCE_DIR}/src/shell/webview2/shim
                                                              ${vh_webview2_native}/include)
  # The loader's import library: the executable then imports WebView2Loader.dll like any system DLL.
  target_link_libraries(vh_webview2_sdk INTERFACE ${vh_webview2_native}/x64/WebView2Loader.dll.lib)
  add_library(vh::webview2_sdk ALIAS vh_webview2_sdk)
  get_filename_component(vh_webview2_version ${VH_WEBVIEW2_SDK} NAME)
  message(STATUS "WebView2 SDK ${vh_webview2_version}: ${VH_WEBVIEW2_SDK}")
elseif(VH_WEBVIEW2_SDK)
  message(WARNING "No WebView2 SDK at ${VH_WEBVIEW2_SDK}: the launcher is left out of the Windows build")
else()
  message(WARNING "No WebView2 SDK given (VH_WEBVIEW2_SDK): the launcher is left out of the Windows build")
endif()
