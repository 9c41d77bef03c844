// The downloads both HTTP clients (libcurl on Linux, WinHTTP on Windows) must handle alike, played by
// tests/host/net/scenario_server.py: what the receiver gets, and how the download ends.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vh::test {

enum class Body { Pattern, NotFoundPage, StatusPage };

// Byte i of every pattern body is i % 251.
inline std::string pattern_bytes(std::size_t size) {
  std::string bytes(size, '\0');
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(i % 251);
  return bytes;
}

inline const std::string& not_found_page() {
  static const std::string page =
      "<!DOCTYPE html><html><head><title>404</title></head><body><h1>Not Found</h1></body></html>\n";
  return page;
}

struct DownloadCase {
  const char* what;
  std::string path;  // on the scenario server
  Body body;
  std::size_t size;    // pattern bytes delivered (Body::Pattern)
  std::uint64_t total;  // the announced length given to the receiver's head, 0 when none
  // Absent: the download succeeds. Present and empty: it fails, with a text that is the client's own.
  // Otherwise: it fails with exactly this text, on every platform.
  std::optional<std::string> error;
  bool several_chunks = false;  // the body arrives spread out in time: more than one chunk must reach the receiver

  std::string expected_body() const {
    switch (body) {
      case Body::NotFoundPage: return not_found_page();
      case Body::StatusPage: return "status page\n";
      case Body::Pattern: break;
    }
    return pattern_bytes(size);
  }
};

inline std::string redirects(int count, const std::string& rest) {
  std::string path;
  for (int i = 0; i < count; ++i) path += "/redirect";
  return path + rest;
}

inline const std::vector<DownloadCase>& download_cases() {
  static const std::vector<DownloadCase> cases = {
      {"empty body", "/body/0/game.zip", Body::Pattern, 0, 0, std::nullopt},
      {"one byte", "/body/1/game.zip", Body::Pattern, 1, 1, std::nullopt},
      {"some pieces", "/body/70000/game.zip", Body::Pattern, 70000, 70000, std::nullopt},
      {"three megabytes", "/body/3000000/game.zip", Body::Pattern, 3000000, 3000000, std::nullopt},
      {"no length announced", "/nolength/300000/game.zip", Body::Pattern, 300000, 0, std::nullopt},
      // The status is not judged: an error page is a body like any other (the ZIP reader refuses it later).
      {"404 page", "/notfound/game.zip", Body::NotFoundPage, 0, not_found_page().size(), std::nullopt},
      {"500 page", "/status/500/game.zip", Body::StatusPage, 0, 12, std::nullopt},
      {"redirect chain", redirects(3, "/body/5000/game.zip"), Body::Pattern, 5000, 5000, std::nullopt},
      {"twenty redirects", redirects(20, "/body/10/game.zip"), Body::Pattern, 10, 10, std::nullopt},
      {"twenty-one redirects", redirects(21, "/body/10/game.zip"), Body::Pattern, 0, 0,
       "Maximum (20) redirects followed"},
      {"redirect to plain http", "/redirect-http/body/10/game.zip", Body::Pattern, 0, 0, ""},
      {"connection cut mid-body", "/cut/300000/100000/game.zip", Body::Pattern, 100000, 300000,
       "transfer closed with 200000 bytes remaining to read"},
      {"slow server", "/slow/40000/8/game.zip", Body::Pattern, 40000, 40000, std::nullopt, true},
  };
  return cases;
}

}  // namespace vh::test
