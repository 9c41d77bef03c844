// What the status of a download's answer means: a body to keep, a refusal worth asking again, or the end.
#pragma once

#include <string>
#include <string_view>

namespace vh::games {

enum class StatusVerdict {
  kBody,   // 2xx: the body is the file (or the part asked for)
  kRetry,  // 408, 429, 5xx: the server cannot answer now; asked again after the usual pause, keeping what is on disk
  kFail,   // anything else: the file is not there for us; the install ends at once
};

StatusVerdict judge_status(int status);

/** The standard reason phrase of `status` ("Not Found"), or "" for a code without one. */
std::string_view reason_phrase(int status);

/**
 * The French text an install ends with when the server answered `status` instead of the file: the status, its
 * reason, and what the user can do. `retried`: the answer came to every try (408, 429, 5xx).
 * "Le serveur a répondu 404 (Not Found). ..."
 */
std::string status_failure_message(int status, bool retried);

}  // namespace vh::games
