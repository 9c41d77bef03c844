// Re-checks what the page asked to open: the page is not trusted to have applied the rule.
#include "bridge/links.hpp"

#include "bridge/web_address.hpp"
#include "platform/open_url.hpp"

namespace vh::bridge {

Result<void> open_link(const std::string& address) {
  if (auto allowed = check_link_address(address); !allowed) return allowed;
  return platform::open_with_default_handler(address);
}

}  // namespace vh::bridge
