// Who the program is: every identity constant of the launcher, in one place.
#pragma once

#include <string_view>

namespace vh::app {

inline constexpr std::string_view kProductName = "Varnholt Launcher";
inline constexpr std::string_view kVersion = "0.1.0";
inline constexpr int kVersionMajor = 0;
inline constexpr int kVersionMinor = 1;
inline constexpr int kVersionPatch = 0;
inline constexpr std::string_view kIdentifier = "com.varnholt.launcher";
inline constexpr std::string_view kPackageName = "varnholt-launcher";
inline constexpr std::string_view kCompanyName = "varnholt";

// The page's own origin. Fixed for the whole team: the web service allows exactly these origins for
// credentialed requests, so changing one locks the page out of the service.
#ifdef _WIN32
// WebView2 serves the page under plain http. A host under "localhost" makes it a secure context without a
// certificate, and no name under it can ever be a real site.
inline constexpr std::string_view kOriginScheme = "http";
inline constexpr std::string_view kOriginHost = "varnholt.localhost";
inline constexpr std::string_view kOrigin = "http://varnholt.localhost";
#else
// WebKitGTK cannot serve an http host from the program itself; a custom scheme registered secure is what it has.
inline constexpr std::string_view kOriginScheme = "app";
inline constexpr std::string_view kOriginHost = "main";
inline constexpr std::string_view kOrigin = "app://main";
#endif

inline constexpr std::string_view kMainWindowLabel = "main";
inline constexpr std::string_view kPageDocument = "/index.html";

}  // namespace vh::app
