/*
 * Cuts the text at its dots and reads each part strictly, so an accepted text is exactly what
 * to_string gives back.
 */
#include "selfupdate/version.hpp"

namespace vh::selfupdate {

namespace {

bool read_part(std::string_view text, std::uint32_t& out) {
  // Nine digits reach at most 999999999, which fits 32 bits, so the sum below cannot overflow.
  if (text.empty() || text.size() > 9) return false;
  if (text.size() > 1 && text[0] == '0') return false;
  std::uint32_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + static_cast<std::uint32_t>(c - '0');
  }
  out = value;
  return true;
}

}  // namespace

Result<Version> parse_version(std::string_view text) {
  Version version;
  std::uint32_t* parts[] = {&version.major, &version.minor, &version.patch};
  std::string_view rest = text;
  for (std::size_t i = 0; i < 3; ++i) {
    std::size_t dot = rest.find('.');
    bool last = i == 2;
    if (last != (dot == std::string_view::npos) || !read_part(rest.substr(0, dot), *parts[i])) {
      return make_error("\"" + std::string(text) + "\" is not a version x.y.z");
    }
    if (!last) rest.remove_prefix(dot + 1);
  }
  return version;
}

std::string to_string(const Version& version) {
  return std::to_string(version.major) + "." + std::to_string(version.minor) + "." + std::to_string(version.patch);
}

}  // namespace vh::selfupdate
