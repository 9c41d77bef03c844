// Plays one shared download case against a running scenario server through net::https_get and checks it.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "net/https_get.hpp"
#include "shared/download_cases.hpp"

namespace vh::test {

/** Records what the client hands over, and that the head comes once and before any chunk. */
class RecordingReceiver final : public net::ResponseReceiver {
 public:
  Result<void> head(const net::ResponseHead& response) override {
    ++heads;
    if (chunks != 0) head_after_chunk = true;
    total = response.content_length;
    last_head = response;
    return success();
  }
  Result<void> chunk(std::string_view data) override {
    if (heads == 0) chunk_before_head = true;
    ++chunks;
    if (data.empty()) empty_chunk = true;
    body.append(data);
    return success();
  }

  int heads = 0;
  int chunks = 0;
  std::uint64_t total = 0;
  net::ResponseHead last_head;
  std::string body;
  bool head_after_chunk = false;
  bool chunk_before_head = false;
  bool empty_chunk = false;
};

/** `base` is the server's origin as this platform's client reaches it, e.g. "https://localhost:1234". */
inline void check_download_case(const DownloadCase& test, const std::string& base) {
  SCOPED_TRACE(test.what);
  RecordingReceiver receiver;
  const Result<void> result = net::https_get(base + test.path, receiver);
  if (!test.error) {
    EXPECT_TRUE(result) << result.message();
  } else {
    ASSERT_FALSE(result);
    EXPECT_FALSE(result.message().empty());
    if (!test.error->empty()) {
      EXPECT_EQ(result.message(), *test.error);
    }
  }
  const bool body_expected = !test.error || test.size > 0;
  EXPECT_EQ(receiver.heads, body_expected ? 1 : 0);
  if (body_expected) {
    EXPECT_EQ(receiver.total, test.total);
  }
  EXPECT_EQ(receiver.body.size(), test.expected_body().size());
  EXPECT_TRUE(receiver.body == test.expected_body());
  EXPECT_FALSE(receiver.head_after_chunk);
  EXPECT_FALSE(receiver.chunk_before_head);
  EXPECT_FALSE(receiver.empty_chunk);
  if (test.several_chunks) {
    EXPECT_GE(receiver.chunks, 2);
  }
}

/**
 * Asks for one part of a versioned file on the scenario server and checks the answer and the request's headers as
 * the server logged them (`log` reads the server's log). `id` keeps the server's per-file counters apart.
 */
template <typename ReadLog>
void check_part_case(const PartCase& c, const std::string& base, const std::string& id, ReadLog log) {
  SCOPED_TRACE(c.what);
  const std::string path = "/file/1000/id=" + id + ",ranges=" + c.ranges + "/part.bin";
  net::GetOptions options;
  options.range_start = c.range_start;
  options.suffix_length = c.suffix_length;
  if (c.span) {
    options.span = true;
    options.span_first = c.span->first;
    options.span_last = c.span->second;
  }
  options.if_range = c.if_range;
  options.if_none_match = c.if_none_match;
  options.if_modified_since = c.if_modified_since;
  RecordingReceiver receiver;
  net::GetFailure failure = net::GetFailure::kOther;
  const Result<void> result = net::https_get(base + path, receiver, options, &failure);
  ASSERT_TRUE(result) << result.message();
  EXPECT_EQ(failure, net::GetFailure::kNone);
  ASSERT_EQ(receiver.heads, 1);
  const net::ResponseHead& head = receiver.last_head;
  EXPECT_EQ(head.status, c.status);
  const std::string whole = pattern_bytes(1000);  // version 0 of the file is the plain pattern
  EXPECT_TRUE(receiver.body == whole.substr(c.first, c.end - c.first)) << receiver.body.size();
  if (c.status != 304) {
    EXPECT_EQ(head.content_length, c.end - c.first);
  }
  EXPECT_EQ(head.has_content_range, c.status == 206);
  if (c.status == 206) {
    EXPECT_EQ(head.range_start, c.first);
    EXPECT_EQ(head.complete_length, 1000u);
  }
  // The refusal of a range past the end names the length alone.
  const std::string ranges = c.status == 416 ? "none" : c.ranges;
  EXPECT_EQ(head.accepts_ranges, ranges != "none");
  EXPECT_EQ(head.etag, ranges == "etag" ? "\"v0\"" : "");
  EXPECT_EQ(head.last_modified, ranges == "date" ? part_date() : "");
  const std::vector<std::string> lines = log();
  auto request = std::find(lines.begin(), lines.end(), "GET " + path);
  ASSERT_NE(request, lines.end());
  std::vector<std::string> logged;
  for (++request; request != lines.end() && request->rfind("GET ", 0) != 0 && *request != "connection"; ++request)
    logged.push_back(*request);
  EXPECT_EQ(logged, c.logged);
}

}  // namespace vh::test
