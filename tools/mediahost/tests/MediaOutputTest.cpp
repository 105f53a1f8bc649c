// JSON strings of the summaries: every text, whatever bytes it holds, gives a
// JSON string that a reader of UTF-8 takes.
#include <gtest/gtest.h>

#include <string>

#include "tools/mediahost/MediaOutput.h"

namespace {

TEST(MediaOutput, JsonStringsAreValidUtf8WhateverTheBytes) {
  struct Case {
    std::string text, json;
  };
  const Case cases[] = {
      {"plain name.raw", "\"plain name.raw\""},
      {"a\"b\\c", "\"a\\\"b\\\\c\""},
      {"line\nbreak\t\x01", "\"line\\u000abreak\\u0009\\u0001\""},
      {"\x7f", "\"\x7f\""},
      // Characters of two, three and four bytes are kept as they are.
      {"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x8e\xac", "\"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x8e\xac\""},
      // Bytes of another encoding (Latin-1 "café"), stray continuation
      // bytes and bytes no UTF-8 text holds become the replacement character.
      {"caf\xe9.raw", "\"caf\\ufffd.raw\""},
      {"a\xff\xfe"
       "b",
       "\"a\\ufffd\\ufffdb\""},
      {"\x80", "\"\\ufffd\""},
      // A sequence cut short, at the end or by another character.
      {"x\xe2\x82", "\"x\\ufffd\\ufffd\""},
      {"\xc3"
       "a",
       "\"\\ufffda\""},
      // Overlong forms, surrogates and code points past U+10FFFF.
      {"\xc0\xaf", "\"\\ufffd\\ufffd\""},
      {"\xe0\x80\xaf", "\"\\ufffd\\ufffd\\ufffd\""},
      {"\xed\xa0\x80", "\"\\ufffd\\ufffd\\ufffd\""},
      {"\xf4\x90\x80\x80", "\"\\ufffd\\ufffd\\ufffd\\ufffd\""},
      {std::string("nul\0byte", 8), "\"nul\\u0000byte\""},
  };
  for (const Case& c : cases) EXPECT_EQ(MediaJsonString(c.text), c.json) << c.text;
  EXPECT_EQ(MediaJsonStrings({"\xff", "ok"}), "[\"\\ufffd\",\"ok\"]");
}

}  // namespace
