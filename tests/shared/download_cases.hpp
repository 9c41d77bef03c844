// The downloads both HTTP clients (libcurl on Linux, WinHTTP on Windows) must handle alike, played by
// tests/host/net/scenario_server.py: what the receiver gets, and how the download ends.
#pragma once

#include <cstdint>
#include <optional>
#include <utility>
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

// A part of a versioned 1000-byte file (ranges=etag or date on the scenario server), asked for with a range
// and conditions: what reaches the server, and what comes back.
struct PartCase {
  const char* what;
  const char* ranges;  // the server's mode for this file
  std::uint64_t range_start = 0;
  std::uint64_t suffix_length = 0;
  std::optional<std::pair<std::uint64_t, std::uint64_t>> span;
  std::string if_range;
  std::string if_none_match;
  std::string if_modified_since;
  int status = 200;
  std::uint64_t first = 0;  // of the body, within the file
  std::uint64_t end = 1000;  // one past its last byte
  std::vector<std::string> logged;  // the server's record of the request's range and condition headers
};

inline const std::string& part_date() {
  static const std::string date = "Mon, 07 Dec 2026 10:00:00 GMT";
  return date;
}

inline const std::vector<PartCase>& part_cases() {
  const std::string& date = part_date();
  static const std::vector<PartCase> cases = {
      {"the rest, same ETag", "etag", 400, 0, {}, "\"v0\"", "", "", 206, 400, 1000, {"RANGE bytes=400- IF \"v0\""}},
      {"the rest, ETag changed", "etag", 400, 0, {}, "\"v9\"", "", "", 200, 0, 1000, {"RANGE bytes=400- IF \"v9\""}},
      {"the rest, same date", "date", 10, 0, {}, date, "", "", 206, 10, 1000, {"RANGE bytes=10- IF " + date}},
      {"the end alone", "etag", 0, 100, {}, "", "", "", 206, 900, 1000, {"RANGE bytes=-100 IF None"}},
      {"a server without ranges", "none", 400, 0, {}, "", "", "", 200, 0, 1000, {"RANGE bytes=400- IF None"}},
      {"past the end", "etag", 1000, 0, {}, "", "", "", 416, 1000, 1000, {"RANGE bytes=1000- IF None"}},
      {"no range", "etag", 0, 0, {}, "", "", "", 200, 0, 1000, {}},
      {"a span", "etag", 0, 0, std::pair<std::uint64_t, std::uint64_t>{100, 199}, "\"v0\"", "", "", 206, 100, 200,
       {"RANGE bytes=100-199 IF \"v0\""}},
      {"a span from byte 0", "etag", 0, 0, std::pair<std::uint64_t, std::uint64_t>{0, 9}, "", "", "", 206, 0, 10,
       {"RANGE bytes=0-9 IF None"}},
      {"a span past the end is cut at it", "etag", 0, 0, std::pair<std::uint64_t, std::uint64_t>{900, 1999}, "", "",
       "", 206, 900, 1000, {"RANGE bytes=900-1999 IF None"}},
      {"a span of a changed file comes whole", "etag", 0, 0, std::pair<std::uint64_t, std::uint64_t>{100, 199},
       "\"v9\"", "", "", 200, 0, 1000, {"RANGE bytes=100-199 IF \"v9\""}},
      {"the same ETag: nothing to send", "etag", 0, 100, {}, "", "\"v0\"", "", 304, 0, 0,
       {"RANGE bytes=-100 IF None", "UNLESS \"v0\" SINCE None"}},
      {"another ETag: the end of the new file", "etag", 0, 100, {}, "", "\"v9\"", "", 206, 900, 1000,
       {"RANGE bytes=-100 IF None", "UNLESS \"v9\" SINCE None"}},
      {"not modified since", "date", 0, 0, {}, "", "", date, 304, 0, 0, {"UNLESS None SINCE " + date}},
      {"modified since", "date", 0, 0, {}, "", "", "Sun, 06 Dec 2026 10:00:00 GMT", 200, 0, 1000,
       {"UNLESS None SINCE Sun, 06 Dec 2026 10:00:00 GMT"}},
      // A validator is the server's text: one with a line break must not add a header of its own.
      {"a validator with a line break is not sent", "etag", 0, 0, {}, "", "\"v0\"\r\nX-Smuggled: 1", "", 200, 0,
       1000, {}},
  };
  return cases;
}

}  // namespace vh::test
