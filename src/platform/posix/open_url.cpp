#include "platform/open_url.hpp"

namespace vh::platform {
Result<void> open_with_default_handler(const std::string&) {
  return make_error("open_with_default_handler: not implemented yet");
}
}  // namespace vh::platform
