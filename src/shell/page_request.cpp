// The stored page by full address.
#include "shell/page_request.hpp"

namespace vh::shell {

PageResponse answer_page_request(const AssetTable& assets, std::string_view page_origin, std::string_view url) {
  PageResponse response;
  // The origin must end exactly where the path begins: "http://a.localhost.evil/" is not "http://a.localhost".
  if (page_origin.empty() || !url.starts_with(page_origin)) return response;
  std::string_view path = url.substr(page_origin.size());
  if (!path.starts_with('/')) return response;
  path = path.substr(0, path.find_first_of("?#"));
  const StoredFile* file = assets.find(path);
  if (!file) return response;
  auto body = decompress(*file);
  if (!body) {
    response.status = 500;
    response.reason = "Internal Server Error";
    return response;
  }
  response.status = 200;
  response.reason = "OK";
  response.content_type = std::string(content_type_for(path));
  response.body = std::move(body.value());
  return response;
}

}  // namespace vh::shell
