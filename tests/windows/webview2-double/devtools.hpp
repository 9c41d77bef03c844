// A client of Chromium's DevTools protocol over WinHTTP's WebSocket, for the WebView2 double.
//
// One reader thread receives every message. Answers to calls made with call_blocking() wake their caller on
// whatever thread waits; everything else (answers to call(), events, the end of the connection) is handed to
// `deliver`, which the double points at its UI thread's queue.
#pragma once

#include <windows.h>
#include <winhttp.h>

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include <nlohmann/json.hpp>

namespace vh::webview2_double {

class DevTools {
 public:
  using Json = nlohmann::json;
  /** An answer: `result` on success, or `error` holding the protocol's error object. */
  struct Answer {
    Json result;
    Json error;
    bool ok() const { return error.is_null(); }
  };
  using AnswerHandler = std::function<void(const Answer&)>;

  /** `deliver` runs work elsewhere (the UI thread); events arrive there as (method, params, session id). */
  DevTools(std::function<void(std::function<void()>)> deliver,
           std::function<void(const std::string&, const Json&, const std::string&)> on_event,
           std::function<void()> on_closed);
  ~DevTools();
  DevTools(const DevTools&) = delete;
  DevTools& operator=(const DevTools&) = delete;

  /** Connects to ws://127.0.0.1:port/path; false with `error` set when it cannot. */
  bool connect(int port, const std::wstring& path, std::string& error);

  /** Sends a call; `done` (optional) runs through `deliver` with the answer. */
  void call(const std::string& method, Json params, const std::string& session = {}, AnswerHandler done = {});
  /** Sends a call and waits for its answer, at most `timeout_ms`; never from the thread `deliver` serves. */
  std::optional<Answer> call_blocking(const std::string& method, Json params, const std::string& session = {},
                                      DWORD timeout_ms = 15000);

  bool connected() const;

 private:
  struct Waiter {
    std::mutex mutex;
    std::condition_variable ready;
    std::optional<Answer> answer;
  };

  void read_loop();
  void handle(const std::string& text);
  bool send_text(const std::string& text);
  void close_handles();

  std::function<void(std::function<void()>)> deliver_;
  std::function<void(const std::string&, const Json&, const std::string&)> on_event_;
  std::function<void()> on_closed_;

  HINTERNET session_ = nullptr;
  HINTERNET connection_ = nullptr;
  HINTERNET socket_ = nullptr;
  std::thread reader_;
  mutable std::mutex mutex_;
  std::mutex send_mutex_;
  std::int64_t next_id_ = 1;
  std::map<std::int64_t, AnswerHandler> pending_;
  std::map<std::int64_t, std::shared_ptr<Waiter>> waiting_;
  bool open_ = false;
};

}  // namespace vh::webview2_double
