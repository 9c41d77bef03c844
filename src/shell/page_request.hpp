// Answers the web view's requests for the stored page under the page's own origin: the shells that intercept
// requests by full address (WebView2) hand the address here and send back what it says.
#pragma once

#include <string>
#include <string_view>

#include "shell/stored_page.hpp"

namespace vh::shell {

struct PageResponse {
  int status = 404;
  std::string_view reason = "Not Found";
  std::string content_type = "text/plain";
  std::string body;
};

/**
 * The response to a request for `url`. A file of the table, asked for by its exact path under exactly
 * `page_origin` (query and fragment ignored), comes back decompressed with the content type of its extension;
 * anything else is 404, and stored data that does not decompress is 500.
 */
PageResponse answer_page_request(const AssetTable& assets, std::string_view page_origin, std::string_view url);

}  // namespace vh::shell
