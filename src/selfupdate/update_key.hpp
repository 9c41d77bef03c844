// The public key this build checks update feeds with: a build setting, never a file of the source tree.
#pragma once

#include <string_view>

namespace vh::selfupdate {

/**
 * The 65-byte uncompressed P-256 point set by the CMake cache variable VH_UPDATE_PUBLIC_KEY (130 hexadecimal
 * digits, as tools/update-public-key.mjs prints them), or empty when the build was made without one.
 */
std::string_view built_in_update_key();

}  // namespace vh::selfupdate
