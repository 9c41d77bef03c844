// Reading what the echo helper (echo_args.cpp) wrote back.
#pragma once

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "test_support.hpp"

namespace vh::test {

struct Echoed {
  bool well_formed = false;
  std::vector<std::string> runtime_arguments;  // as the C runtime split the command line
  std::vector<std::string> shell_arguments;    // as CommandLineToArgvW split it
  std::string command_line;                   // the raw command line the program received
  std::optional<std::string> standard_input;   // "stdin=N" when the helper was asked to read it
};

inline Echoed parse_echo(const std::string& output) {
  Echoed echoed;
  const std::vector<std::string> fields = split_fields(output);
  std::size_t at = 0;
  auto take_list = [&](const std::string& label, std::vector<std::string>& into) {
    if (at >= fields.size() || fields[at].rfind(label + "=", 0) != 0) return false;
    const std::size_t count = std::strtoul(fields[at].c_str() + label.size() + 1, nullptr, 10);
    ++at;
    if (fields.size() - at < count) return false;
    into.assign(fields.begin() + static_cast<std::ptrdiff_t>(at), fields.begin() + static_cast<std::ptrdiff_t>(at + count));
    at += count;
    return true;
  };
  if (!take_list("crt", echoed.runtime_arguments) || !take_list("shell", echoed.shell_arguments)) return echoed;
  if (at >= fields.size() || fields[at].rfind("line=", 0) != 0) return echoed;
  echoed.command_line = fields[at++].substr(5);
  if (at < fields.size() && fields[at].rfind("stdin=", 0) == 0) echoed.standard_input = fields[at++];
  echoed.well_formed = at == fields.size();
  return echoed;
}

}  // namespace vh::test
