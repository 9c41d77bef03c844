// Plays one shared download case against a running scenario server through net::https_get and checks it.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "net/https_get.hpp"
#include "shared/download_cases.hpp"

namespace vh::test {

/** Records what the client hands over, and that the head comes once and before any chunk. */
class RecordingReceiver final : public net::ResponseReceiver {
 public:
  Result<void> head(std::uint64_t content_length) override {
    ++heads;
    if (chunks != 0) head_after_chunk = true;
    total = content_length;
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

}  // namespace vh::test
