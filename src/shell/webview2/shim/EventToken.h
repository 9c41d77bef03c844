// The one declaration the WebView2 SDK headers take from a Windows SDK header that MinGW-w64 does not ship.
// Only this folder's name matters to the compiler: the SDK includes it as "EventToken.h".
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

/** Identifies one event-handler registration, handed back by add_* and given to remove_*. */
typedef struct EventRegistrationToken {
  __int64 value;
} EventRegistrationToken;

#ifdef __cplusplus
}
#endif
