// The double's own COM objects: IUnknown for an object answering a set of interfaces, and the handlers of one
// event by registration token. References are held with the shell's Com.
#pragma once

#include <windows.h>
#include <objbase.h>

#include <atomic>
#include <cstdint>
#include <utility>
#include <vector>

#include "shell/webview2/com.hpp"

namespace vh::webview2_double {

/** The shell's owning pointer: adopt() takes a reference over, share() adds one. */
using shell::webview2::Com;

/** IUnknown for one object answering a set of interface ids with the given pointer. */
template <typename Self, typename Main>
class Unknown : public Main {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (IsEqualIID(iid, IID_IUnknown) || static_cast<Self*>(this)->answers(iid)) {
      *out = static_cast<Main*>(this);
      this->AddRef();
      return S_OK;
    }
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
  ULONG STDMETHODCALLTYPE Release() override {
    const ULONG left = --references_;
    if (left == 0) delete static_cast<Self*>(this);
    return left;
  }

 protected:
  virtual ~Unknown() = default;

 private:
  std::atomic<ULONG> references_{1};
};

/** The handlers of one event, by registration token. */
template <typename Handler>
class EventList {
 public:
  HRESULT add(Handler* handler, EventRegistrationToken* token) {
    if (!handler) return E_INVALIDARG;
    if (!token) return E_POINTER;
    token->value = ++next_;
    handlers_.emplace_back(token->value, Com<Handler>::share(handler));
    return S_OK;
  }
  HRESULT remove(EventRegistrationToken token) {
    std::erase_if(handlers_, [&](const auto& entry) { return entry.first == token.value; });
    return S_OK;
  }
  template <typename... Args>
  void raise(Args... args) {
    const auto copy = handlers_;  // a handler may remove itself
    for (const auto& entry : copy) entry.second->Invoke(args...);
  }
  bool empty() const { return handlers_.empty(); }

 private:
  std::vector<std::pair<std::int64_t, Com<Handler>>> handlers_;
  std::int64_t next_ = 0;
};

}  // namespace vh::webview2_double
