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

// The page's own origin, "app://main". Fixed for the whole team: the web service allows exactly this origin
// for credentialed requests, so changing it locks the page out of the service.
inline constexpr std::string_view kOriginScheme = "app";
inline constexpr std::string_view kOriginHost = "main";
inline constexpr std::string_view kOrigin = "app://main";

inline constexpr std::string_view kMainWindowLabel = "main";
inline constexpr std::string_view kPageDocument = "/index.html";

}  // namespace vh::app
