// The rules that turn an entry's raw name into a path inside the target folder, or skip the entry.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace vh::archive {

/** The name bytes as UTF-8: valid UTF-8 stays as it is, anything else is read as code page 437. */
std::string name_to_utf8(std::string_view raw);

struct SafeName {
  enum class Verdict {
    kUse,
    kHasNul,   // the raw name holds a NUL byte
    kRooted,   // starts at a root ("/x", "\x") or a drive ("C:/x", "C:x")
    kClimbs,   // its ".." steps climb above the target folder
    kEmpty,    // nothing left once "." and ".." steps are resolved (the target folder itself)
  };
  Verdict verdict = Verdict::kEmpty;
  /** The path's steps in UTF-8, with ".", "" and resolved ".." steps removed. */
  std::vector<std::string> parts;
  /** The name ends with a separator. */
  bool folder = false;
};

/**
 * Applies the name rules. Both "/" and "\" separate steps: Windows would read a backslash as a separator anyway,
 * so treating it as one everywhere keeps the result the same on every system and the ".." rules watertight.
 */
SafeName safe_name(std::string_view raw);

}  // namespace vh::archive
