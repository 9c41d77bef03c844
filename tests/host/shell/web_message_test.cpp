// The message form of the bridge: what the page's messages mean to the host, and the answers it sends back.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "shell/web_message.hpp"

namespace {

using nlohmann::json;
using vh::shell::decode_page_message;
using vh::shell::PageMessage;
using Kind = PageMessage::Kind;

TEST(WebMessage, CommandsCarryIdNameAndArgumentsAsSent) {
  auto message = decode_page_message(R"({"id":7,"command":"check_game_installed","args":{"gameName":"Zoë","x":[1]}})");
  EXPECT_EQ(message.kind, Kind::command);
  EXPECT_EQ(message.id, 7);
  EXPECT_EQ(message.command, "check_game_installed");
  EXPECT_EQ(message.args, json::parse(R"({"gameName":"Zoë","x":[1]})"));

  // No arguments means an empty object; arguments of another shape go on to the dispatcher, which rejects them
  // with its own texts.
  EXPECT_EQ(decode_page_message(R"({"id":1,"command":"greet"})").args, json::object());
  EXPECT_EQ(decode_page_message(R"({"id":1,"command":"greet","args":5})").args, json(5));
  EXPECT_EQ(decode_page_message(R"({"id":9007199254740991,"command":"g"})").id, INT64_C(9007199254740991));
}

TEST(WebMessage, TheDocumentKeyTravelsToTheAnswerAndOnlyATextCounts) {
  struct Case {
    const char* text;
    const char* document;
  };
  const Case cases[] = {
      {R"({"id":1,"document":"k7f","command":"greet"})", "k7f"},
      {R"({"id":1,"command":"greet"})", ""},
      {R"({"id":1,"document":7,"command":"greet"})", ""},
      {R"({"id":1,"document":null,"command":"greet"})", ""},
  };
  for (const auto& c : cases) {
    const auto message = decode_page_message(c.text);
    EXPECT_EQ(message.kind, Kind::command) << c.text;
    EXPECT_EQ(message.document, c.document) << c.text;
  }
  // A key the page gave comes back with both kinds of answer; without one, the answer has no such field.
  EXPECT_EQ(json::parse(vh::shell::encode_success(1, "k7f", 5)),
            json::parse(R"({"id":1,"document":"k7f","ok":true,"value":5})"));
  EXPECT_EQ(json::parse(vh::shell::encode_failure(1, "k7f", "no")),
            json::parse(R"({"id":1,"document":"k7f","ok":false,"error":"no"})"));
  EXPECT_FALSE(json::parse(vh::shell::encode_success(1, "", 5)).contains("document"));
  // An invalid message still tells which document to answer.
  EXPECT_EQ(decode_page_message(R"({"id":3,"document":"k","command":4})").document, "k");
}

TEST(WebMessage, LinksOfTheClickWatcher) {
  auto message = decode_page_message(R"({"openLink":"https://play.example.com/register/"})");
  EXPECT_EQ(message.kind, Kind::open_link);
  EXPECT_EQ(message.url, "https://play.example.com/register/");
  EXPECT_FALSE(message.id);
  EXPECT_EQ(decode_page_message(R"({"openLink":42})").kind, Kind::invalid);
}

TEST(WebMessage, WhatCannotBeUsedIsInvalidAndKeepsAnIdToAnswer) {
  struct Case {
    const char* text;
    std::optional<std::int64_t> id;
  };
  const Case cases[] = {
      {R"({"id":3})", 3},                       // no command
      {R"({"id":3,"command":7})", 3},           // command not a text
      {R"({"id":"3","command":"greet"})", {}},  // ids are numbers
      {R"({"id":1.5,"command":"greet"})", {}},
      {R"({"command":"greet"})", {}},
      {R"(["greet"])", {}},
      {R"("greet")", {}},
      {"{not json", {}},
      {"", {}},
  };
  for (const auto& c : cases) {
    const auto message = decode_page_message(c.text);
    EXPECT_EQ(message.kind, Kind::invalid) << c.text;
    EXPECT_EQ(message.id, c.id) << c.text;
  }
}

TEST(WebMessage, AnswersNameTheirRequestAndKeepValuesAndTextsExactly) {
  EXPECT_EQ(json::parse(vh::shell::encode_success(7, "", true)), json::parse(R"({"id":7,"ok":true,"value":true})"));
  EXPECT_EQ(json::parse(vh::shell::encode_success(8, "", nullptr)), json::parse(R"({"id":8,"ok":true,"value":null})"));
  const std::string text = "invalid args `gameName` for command `launch_game`: \"quoted\" \\ </script> é\n";
  EXPECT_EQ(json::parse(vh::shell::encode_failure(9, "", text)), (json{{"id", 9}, {"ok", false}, {"error", text}}));
  // A system text that is not valid UTF-8 must still give the page an answer.
  const auto damaged = json::parse(vh::shell::encode_failure(10, "", "bad \xff byte"));
  EXPECT_EQ(damaged["id"], 10);
  EXPECT_EQ(damaged["error"], "bad \xEF\xBF\xBD byte");
}

}  // namespace

// A foreign caller's command name goes to the log cut at 64 bytes: never in the middle of a character, whatever
// the name holds (once, a cut that split one threw inside the web view's callback and ended the launcher).
namespace {

TEST(WebMessage, ARefusedCallersLineCutsTheNameAtACharactersBoundary) {
  std::string euros;
  for (int i = 0; i < 22; ++i) euros += "\u20ac";  // 66 bytes: a cut at 64 splits the 22nd
  std::string expected_name;
  for (int i = 0; i < 21; ++i) expected_name += "\u20ac";
  struct Case {
    nlohmann::json message;
    std::string shown;
  };
  const std::vector<Case> cases = {
      {{{"command", euros}}, "\"" + expected_name + "\""},
      {{{"command", std::string(100, 'a')}}, "\"" + std::string(64, 'a') + "\""},
      {{{"command", "greet"}}, "\"greet\""},
      {{{"args", 1}}, "(none)"},
      {nlohmann::json::value_t::discarded, "(none)"},
  };
  for (const Case& c : cases) {
    const std::string command = vh::shell::decode_parsed_message(c.message).command;
    EXPECT_EQ(vh::shell::refused_caller_line(command),
              "refused caller: command " + c.shown + " from a frame or document that is not the launcher's page");
  }
}

}  // namespace
