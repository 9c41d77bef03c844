/*
 * Numbers each outgoing call, files its handler or waiter under that id, and matches the answers
 * that the reader thread receives. A call() handler sits in pending_ and is run through deliver_;
 * a call_blocking() caller sleeps on its own Waiter from waiting_ and is woken directly. Messages
 * without an id are events and go to on_event_. mutex_ guards the ids, both maps and open_; where
 * a Waiter's mutex is needed as well, mutex_ is taken first. connect() must succeed before calls
 * can be sent.
 */
#include "devtools.hpp"

#include <vector>

namespace vh::webview2_double {

DevTools::DevTools(std::function<void(std::function<void()>)> deliver,
                   std::function<void(const std::string&, const Json&, const std::string&)> on_event,
                   std::function<void()> on_closed)
    : deliver_(std::move(deliver)), on_event_(std::move(on_event)), on_closed_(std::move(on_closed)) {}

DevTools::~DevTools() {
  {
    // With open_ already false, read_loop() does not take this shutdown for a lost browser and
    // does not post on_closed_.
    std::lock_guard lock(mutex_);
    open_ = false;
  }
  if (socket_) WinHttpWebSocketClose(socket_, WINHTTP_WEB_SOCKET_SUCCESS_CLOSE_STATUS, nullptr, 0);
  close_handles();
  // Joined after the handles are closed: the reader may be waiting in a receive, and it uses this
  // object's members until it ends.
  if (reader_.joinable()) reader_.join();
}

void DevTools::close_handles() {
  // Closing the socket's handle ends a receive that is waiting on it.
  if (socket_) WinHttpCloseHandle(std::exchange(socket_, nullptr));
  // Exchanging each handle for null lets this run twice, as it does when connect() fails and the
  // destructor follows.
  if (connection_) WinHttpCloseHandle(std::exchange(connection_, nullptr));
  if (session_) WinHttpCloseHandle(std::exchange(session_, nullptr));
}

bool DevTools::connect(int port, const std::wstring& path, std::string& error) {
  session_ = WinHttpOpen(L"vh-webview2-double", WINHTTP_ACCESS_TYPE_NO_PROXY, WINHTTP_NO_PROXY_NAME,
                         WINHTTP_NO_PROXY_BYPASS, 0);
  if (session_) connection_ = WinHttpConnect(session_, L"127.0.0.1", static_cast<INTERNET_PORT>(port), 0);
  HINTERNET request = connection_ ? WinHttpOpenRequest(connection_, L"GET", path.c_str(), nullptr,
                                                       WINHTTP_NO_REFERER, WINHTTP_DEFAULT_ACCEPT_TYPES, 0)
                                  : nullptr;
  bool upgraded = false;
  if (request && WinHttpSetOption(request, WINHTTP_OPTION_UPGRADE_TO_WEB_SOCKET, nullptr, 0) &&
      WinHttpSendRequest(request, WINHTTP_NO_ADDITIONAL_HEADERS, 0, nullptr, 0, 0, 0) &&
      WinHttpReceiveResponse(request, nullptr)) {
    DWORD status = 0;
    DWORD size = sizeof status;
    WinHttpQueryHeaders(request, WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER, WINHTTP_HEADER_NAME_BY_INDEX,
                        &status, &size, WINHTTP_NO_HEADER_INDEX);
    // 101 is HTTP's "Switching Protocols"; any other status means the server did not accept the
    // upgrade.
    if (status == 101) {
      socket_ = WinHttpWebSocketCompleteUpgrade(request, 0);
      upgraded = socket_ != nullptr;
    }
  }
  // Read before the request handle is closed, since that call may change the thread's last error.
  const DWORD failure = GetLastError();
  if (request) WinHttpCloseHandle(request);
  if (!upgraded) {
    error = "cannot open the DevTools socket on port " + std::to_string(port) + " (WinHTTP error " +
            std::to_string(failure) + ")";
    close_handles();
    return false;
  }
  {
    // Set before the reader starts, so a connection that drops at once is still reported through
    // on_closed_.
    std::lock_guard lock(mutex_);
    open_ = true;
  }
  reader_ = std::thread([this] { read_loop(); });
  return true;
}

bool DevTools::connected() const {
  std::lock_guard lock(mutex_);
  return open_;
}

bool DevTools::send_text(const std::string& text) {
  // Keeps sends from different threads from overlapping on the socket. It is not mutex_, so a slow
  // send does not stop the reader from matching answers.
  std::lock_guard lock(send_mutex_);
  if (!socket_) return false;
  return WinHttpWebSocketSend(socket_, WINHTTP_WEB_SOCKET_UTF8_MESSAGE_BUFFER_TYPE,
                              const_cast<char*>(text.data()), static_cast<DWORD>(text.size())) == NO_ERROR;
}

void DevTools::call(const std::string& method, Json params, const std::string& session, AnswerHandler done) {
  Json message{{"method", method}, {"params", params.is_null() ? Json::object() : std::move(params)}};
  if (!session.empty()) message["sessionId"] = session;
  std::int64_t id;
  {
    // The handler is filed before the message is sent, because the answer can reach the reader
    // thread before send_text() returns.
    std::lock_guard lock(mutex_);
    id = next_id_++;
    if (done) pending_.emplace(id, done);
  }
  message["id"] = id;
  if (!send_text(message.dump()) && done) {
    {
      std::lock_guard lock(mutex_);
      pending_.erase(id);
    }
    // Still from the queue, never inside this call.
    deliver_([done] { done(Answer{nullptr, Json{{"message", "the DevTools connection is closed"}}}); });
  }
}

std::optional<DevTools::Answer> DevTools::call_blocking(const std::string& method, Json params,
                                                        const std::string& session, DWORD timeout_ms) {
  Json message{{"method", method}, {"params", params.is_null() ? Json::object() : std::move(params)}};
  if (!session.empty()) message["sessionId"] = session;
  auto waiter = std::make_shared<Waiter>();
  std::int64_t id;
  {
    std::lock_guard lock(mutex_);
    id = next_id_++;
    waiting_.emplace(id, waiter);
  }
  message["id"] = id;
  if (send_text(message.dump())) {
    // The predicate covers an answer that came before the wait began, as well as spurious
    // wake-ups. This lock ends with the block, so mutex_ can be taken next in the usual order.
    std::unique_lock lock(waiter->mutex);
    waiter->ready.wait_for(lock, std::chrono::milliseconds(timeout_ms), [&] { return waiter->answer.has_value(); });
  }
  // Empty when the send failed or the time ran out. An answer that slips in after the timeout but
  // before the erase is still returned; a later one finds no entry for its id and is dropped.
  std::lock_guard lock(mutex_);
  waiting_.erase(id);
  std::lock_guard answer_lock(waiter->mutex);
  return waiter->answer;
}

void DevTools::read_loop() {
  std::vector<char> buffer(64 * 1024);
  std::string message;
  for (;;) {
    DWORD read = 0;
    WINHTTP_WEB_SOCKET_BUFFER_TYPE type;
    HINTERNET socket = socket_;
    if (!socket || WinHttpWebSocketReceive(socket, buffer.data(), static_cast<DWORD>(buffer.size()), &read, &type) !=
                       NO_ERROR) {
      break;
    }
    if (type == WINHTTP_WEB_SOCKET_CLOSE_BUFFER_TYPE) break;
    // A message larger than the buffer comes in pieces: 150,000 bytes need at least three receives
    // (65,536 + 65,536 + 18,928). Fragment types mean more follows, so the text is parsed once the
    // final piece is in.
    message.append(buffer.data(), read);
    if (type == WINHTTP_WEB_SOCKET_UTF8_FRAGMENT_BUFFER_TYPE || type == WINHTTP_WEB_SOCKET_BINARY_FRAGMENT_BUFFER_TYPE) {
      continue;
    }
    handle(message);
    message.clear();
  }
  bool was_open;
  std::map<std::int64_t, AnswerHandler> orphans;
  {
    std::lock_guard lock(mutex_);
    was_open = std::exchange(open_, false);
    // Taken out under the lock and delivered after it is released.
    orphans.swap(pending_);
    for (auto& [id, waiter] : waiting_) {
      std::lock_guard answer_lock(waiter->mutex);
      waiter->answer = Answer{nullptr, Json{{"message", "the DevTools connection closed"}}};
      waiter->ready.notify_all();
    }
  }
  for (auto& [id, done] : orphans) {
    deliver_([done] { done(Answer{nullptr, Json{{"message", "the DevTools connection closed"}}}); });
  }
  if (was_open) deliver_([this] { on_closed_(); });
}

void DevTools::handle(const std::string& text) {
  Json message = Json::parse(text, nullptr, false);
  if (!message.is_object()) return;
  if (message.contains("id")) {
    const auto id = message["id"].get<std::int64_t>();
    Answer answer{message.value("result", Json()), message.value("error", Json())};
    // A success without a result becomes an empty object, so callers can use value() on it; on
    // null it would throw.
    if (answer.ok() && answer.result.is_null()) answer.result = Json::object();
    std::lock_guard lock(mutex_);
    if (auto waiter = waiting_.find(id); waiter != waiting_.end()) {
      std::lock_guard answer_lock(waiter->second->mutex);
      waiter->second->answer = std::move(answer);
      waiter->second->ready.notify_all();
    } else if (auto done = pending_.find(id); done != pending_.end()) {
      // deliver_ is called with mutex_ held, so it must queue the work and not run it here: a
      // handler making another call() would lock mutex_ a second time.
      deliver_([done = std::move(done->second), answer = std::move(answer)] { done(answer); });
      pending_.erase(done);
    }
    return;
  }
  auto method = message.value("method", std::string());
  auto session = message.value("sessionId", std::string());
  deliver_([this, method = std::move(method), params = message.value("params", Json::object()),
            session = std::move(session)] { on_event_(method, params, session); });
}

}  // namespace vh::webview2_double
