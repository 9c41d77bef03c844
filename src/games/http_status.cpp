// What the status of a download's answer means: a body to keep, a refusal worth asking again, or the end.
#include "games/http_status.hpp"

namespace vh::games {

// Sorts a status into one of three verdicts and, separately, words the French sentence for a
// refused one. The functions share no state: status_failure_message looks up reason_phrase but
// never consults judge_status, so its caller has to say whether the answer was retried.
StatusVerdict judge_status(int status) {
  if (status >= 200 && status <= 299) return StatusVerdict::kBody;
  if (status == 408 || status == 429 || (status >= 500 && status <= 599)) return StatusVerdict::kRetry;
  // What the ranges above leave ends here: 1xx, 3xx such as 304, the other 4xx such as 404, and
  // numbers outside 100 to 599.
  return StatusVerdict::kFail;
}

// The views point at string literals, so they stay valid for the whole run.
std::string_view reason_phrase(int status) {
  switch (status) {
    case 300: return "Multiple Choices";
    case 304: return "Not Modified";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 402: return "Payment Required";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 406: return "Not Acceptable";
    case 407: return "Proxy Authentication Required";
    case 408: return "Request Timeout";
    case 409: return "Conflict";
    case 410: return "Gone";
    case 411: return "Length Required";
    case 412: return "Precondition Failed";
    case 414: return "URI Too Long";
    case 416: return "Range Not Satisfiable";
    case 418: return "I'm a teapot";
    case 421: return "Misdirected Request";
    case 425: return "Too Early";
    case 429: return "Too Many Requests";
    case 451: return "Unavailable For Legal Reasons";
    case 500: return "Internal Server Error";
    case 501: return "Not Implemented";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    case 504: return "Gateway Timeout";
    case 505: return "HTTP Version Not Supported";
    case 507: return "Insufficient Storage";
    case 508: return "Loop Detected";
    case 511: return "Network Authentication Required";
    // Empty tells status_failure_message to leave out the parentheses.
    default: return "";
  }
}

std::string status_failure_message(int status, bool retried) {
  std::string text = "Le serveur a répondu " + std::to_string(status);
  // 404 gives "Le serveur a répondu 404 (Not Found). "; 599 has no phrase and gives "Le serveur a
  // répondu 599. ".
  if (const std::string_view reason = reason_phrase(status); !reason.empty()) text += " (" + std::string(reason) + ")";
  text += ". ";
  // Tested before the codes below, so a retried answer gets this advice whatever its status; a 503
  // with `retried` false gets the last sentence.
  if (retried) return text + "Il est peut-être surchargé ou en maintenance : réessayez dans quelques minutes.";
  if (status == 401 || status == 403 || status == 407)
    return text + "L'accès au fichier est refusé : reconnectez-vous, puis réessayez.";
  if (status == 404 || status == 410)
    return text + "Le fichier n'est plus disponible à cette adresse : réessayez plus tard ou signalez-le au support.";
  return text + "Le téléchargement n'a pas pu se faire : réessayez plus tard ou signalez-le au support.";
}

}  // namespace vh::games
