#include "base/escape.h"

#include <gtest/gtest.h>

#include <string>

namespace zeb {
namespace {

std::string Bytes(const char* text, std::size_t size) { return std::string(text, size); }

TEST(EscapeTest, EveryByteATerminalCouldActOnIsShownAsHex) {
  struct Case {
    std::string what;
    std::string text;
    std::string for_terminal;
    std::string controls;
  } const cases[] = {
      {"plain text", "Chess 7", "Chess 7", "Chess 7"},
      {"a Windows path", "C:\\BBS\\ZEB.CF", "C:\\BBS\\ZEB.CF", "C:\\\\BBS\\\\ZEB.CF"},
      {"C0 controls and DEL", Bytes("\0\x1B[2J\r\n\x1F\x7F", 9), "\\x00\\x1b[2J\\x0d\\x0a\\x1f\\x7f",
       "\\x00\\x1b[2J\\x0d\\x0a\\x1f\\x7f"},
      {"a title change", "\x1B]0;owned\x07", "\\x1b]0;owned\\x07", "\\x1b]0;owned\\x07"},
      {"valid UTF-8 of 2, 3 and 4 bytes", "\xC2\xA0\xC3\xA4\xE2\x96\x88\xEF\xBF\xBD\xF0\x9F\x9A\xAA\xF4\x8F\xBF\xBF",
       "\xC2\xA0\xC3\xA4\xE2\x96\x88\xEF\xBF\xBD\xF0\x9F\x9A\xAA\xF4\x8F\xBF\xBF",
       "\xC2\xA0\xC3\xA4\xE2\x96\x88\xEF\xBF\xBD\xF0\x9F\x9A\xAA\xF4\x8F\xBF\xBF"},
      {"C1 controls, U+0080 and U+009B", "a\xC2\x80z\xC2\x9B", "a\\xc2\\x80z\\xc2\\x9b", "a\\xc2\\x80z\\xc2\\x9b"},
      {"a lone CSI and a lone continuation", "\x9B" "1m\xBF", "\\x9b1m\\xbf", "\\x9b1m\\xbf"},
      {"sequences cut short", "\xE2\x96" "A\xF0\x9F\x9A", "\\xe2\\x96A\\xf0\\x9f\\x9a", "\\xe2\\x96A\\xf0\\x9f\\x9a"},
      {"a lead byte at the end", "ok\xC3", "ok\\xc3", "ok\\xc3"},
      {"overlong forms", "\xC0\xAF\xC1\x9B\xE0\x82\x9B\xF0\x82\x82\xAC", "\\xc0\\xaf\\xc1\\x9b\\xe0\\x82\\x9b\\xf0\\x82\\x82\\xac",
       "\\xc0\\xaf\\xc1\\x9b\\xe0\\x82\\x9b\\xf0\\x82\\x82\\xac"},
      {"a surrogate, above U+10FFFF, F5 and up", "\xED\xA0\x80\xF4\x90\x80\x80\xF5\xFF",
       "\\xed\\xa0\\x80\\xf4\\x90\\x80\\x80\\xf5\\xff", "\\xed\\xa0\\x80\\xf4\\x90\\x80\\x80\\xf5\\xff"},
      {"a backslash before hex digits", "\\x1b", "\\x1b", "\\\\x1b"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(EscapeForTerminal(c.text), c.for_terminal);
    EXPECT_EQ(EscapeControls(c.text), c.controls);
  }
}

// What EscapeControls shows can be read back: every byte value, alone and
// after a backslash, comes back from its escaped form.
TEST(EscapeTest, EscapedControlsReadBackToTheOriginalBytes) {
  const auto read_back = [](const std::string& shown) {
    std::string text;
    for (std::size_t at = 0; at < shown.size(); ++at) {
      if (shown[at] != '\\') {
        text += shown[at];
      } else if (shown[at + 1] == '\\') {
        text += '\\';
        ++at;
      } else {
        text += static_cast<char>(std::stoi(shown.substr(at + 2, 2), nullptr, 16));
        at += 3;
      }
    }
    return text;
  };
  for (int byte = 0; byte < 256; ++byte) {
    SCOPED_TRACE(byte);
    for (const std::string& text : {std::string(1, static_cast<char>(byte)), "\\" + std::string(1, static_cast<char>(byte)),
                                    "\xC2" + std::string(1, static_cast<char>(byte))}) {
      const std::string shown = EscapeControls(text);
      EXPECT_EQ(read_back(shown), text);
      for (const char c : shown) {
        const auto b = static_cast<unsigned char>(c);
        EXPECT_FALSE(b < 0x20 || b == 0x7F || b == 0x9B) << shown;
      }
    }
  }
}

TEST(EscapeTest, EscapeControlsShowsEveryControlByteAndBackslash) {
  EXPECT_EQ(EscapeControls("a\\b"), "a\\\\b");
  EXPECT_EQ(EscapeControls(std::string("\0\x1B[1m\r\n\x7F", 8)), "\\x00\\x1b[1m\\x0d\\x0a\\x7f");
  EXPECT_EQ(EscapeControls("\xC3\xA4"), "\xC3\xA4");
}

}  // namespace
}  // namespace zeb
