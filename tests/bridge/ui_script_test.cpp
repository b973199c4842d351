// Building the script lines of the calls into the page: the placeholders, the
// general number format, the escaping of quoted texts and the message record.
#include "bridge/ui_script.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "bridge/kx_message.h"
#include "queue/play_types.h"

namespace korvela {
namespace {

TEST(UiScript, GeneralNumberFormat) {
  struct Case {
    double value;
    const char* text;
  };
  const Case cases[] = {
      {12.5, "12.5"},
      {300.25, "300.25"},
      {0, "0"},
      {-0.0, "0"},
      {100, "100"},
      {-7.75, "-7.75"},
      {0.1 + 0.2, "0.3"},  // 15 significant digits hide the binary tail
      {1.0 / 3, "0.333333333333333"},
      {2.0 / 3, "0.666666666666667"},          // rounded, not cut
      {123456789012345.0, "123456789012345"},  // 15 integer digits: still fixed
      {999999999999999.0, "999999999999999"},
      {1234567890123456.0, "1.23456789012346E15"},  // 16: exponent
      {1e20, "1E20"},
      {0.00001, "0.00001"},  // the smallest fixed magnitude
      {0.000012345, "0.000012345"},
      {0.0000099, "9.9E-6"},  // below it: exponent
      {1e-7, "1E-7"},
      {-1.5e-9, "-1.5E-9"},
      {99.99999999999999, "100"},  // rounding carries into a new digit
      {std::numeric_limits<double>::quiet_NaN(), "NaN"},
      {std::numeric_limits<double>::infinity(), "Infinity"},
      {-std::numeric_limits<double>::infinity(), "-Infinity"},
  };
  for (const Case& c : cases) EXPECT_EQ(FormatGeneral(c.value), c.text) << c.value;
}

TEST(UiScript, QuotedTextsAreEscapedAsScriptStrings) {
  struct Case {
    const char* what;
    std::string text;
    std::string escaped;
  };
  const Case cases[] = {
      {"plain", "晴天 Sunny", "晴天 Sunny"},
      {"quote and backslash", "Don't \"Stop\" \\ Me", "Don't \\\"Stop\\\" \\\\ Me"},
      {"line breaks and tab", "a\nb\r\nc\td", "a\\nb\\r\\nc\\td"},
      {"other controls", std::string("x\x01y\x1f\x7fz", 6), "x\\u0001y\\u001F\\u007Fz"},
      {"nul", std::string("a\0b", 3), "a\\u0000b"},
      {"line and paragraph separators", "a\u2028b\u2029c", "a\\u2028b\\u2029c"},
      {"other three-byte characters stay", "\u2027\u202a\u20ac", "\u2027\u202a\u20ac"},
      {"not UTF-8",
       "a\xff"
       "b\xe2\x80",
       "a\uFFFDb\uFFFD\uFFFD"},
  };
  for (const Case& c : cases) EXPECT_EQ(JsStringEscape(c.text), c.escaped) << c.what;
}

TEST(UiScript, PlaceholdersAreFilledInOrder) {
  struct Case {
    const char* format;
    std::vector<TScriptArg> args;
    const char* line;
  };
  const Case cases[] = {
      {"PlayerUI.SetReady(%g,%g)", {12.5, 300.25}, "PlayerUI.SetReady(12.5,300.25)"},
      {"PlayerUI.SetMute(%d)", {true}, "PlayerUI.SetMute(1)"},
      {"PlayerUI.SetMute(%d)", {false}, "PlayerUI.SetMute(0)"},
      {"PlayerUI.SetSequency(%d)", {TPlaySequency::pmLoop}, "PlayerUI.SetSequency(2)"},
      {"PlayerUI.SetCache(%d,%d)", {int32_t{2097152}, int32_t{-1}}, "PlayerUI.SetCache(2097152,-1)"},
      // Unquoted texts go in as they are (JSON, joined ids); quoted ones are escaped.
      {"PlayOrdersUI.Add(%s)", {"[{\"a\":\"\\\"\"}]"}, "PlayOrdersUI.Add([{\"a\":\"\\\"\"}])"},
      {"PlayOrdersUI.Delete(%s)", {"5,6,7"}, "PlayOrdersUI.Delete(5,6,7)"},
      {"PlayerUI.SetTitle(\"%s\",\"%s\")", {"A \"B\"", "C\\D"}, "PlayerUI.SetTitle(\"A \\\"B\\\"\",\"C\\\\D\")"},
      {"PlayerUI.SetAD(\"%s\",%d,%d,\"%s\")", {"_blank", -1, 0, ""}, "PlayerUI.SetAD(\"_blank\",-1,0,\"\")"},
      // A quote on one side only does not make a script string.
      {"f(\"%s)", {"x\"y"}, "f(\"x\"y)"},
      {"100%% of %d", {3}, "100% of 3"},
      {"f(%d,%d)", {1}, "f(1,)"},
  };
  for (const Case& c : cases) EXPECT_EQ(FormatScript(c.format, c.args), c.line) << c.format;
}

TEST(UiScript, MessageRecordJson) {
  TKxMessage message;
  message.Title = "提示";
  message.Text = "Line \"1\"\nLine 2";
  message.CanClose = true;
  message.Buttons = {{"ID_YES", "Yes", "Application.Close()", ""}, {"ID_NO", "No", "", "x()"}};
  message.DefaultButton = 1;
  message.IsModal = false;
  // Without a check box ID there is no "CheckBox" member, even with a caption.
  message.CheckBox.Caption = "ignored";
  EXPECT_EQ(ToJson(message),
            "{\"Title\":\"\\u63D0\\u793A\",\"Text\":\"Line \\\"1\\\"\\nLine 2\",\"CanClose\":true,"
            "\"Buttons\":[{\"ID\":\"ID_YES\",\"Caption\":\"Yes\",\"OnClick\":\"Application.Close()\","
            "\"OnClickWithChecked\":\"\"},"
            "{\"ID\":\"ID_NO\",\"Caption\":\"No\",\"OnClick\":\"\",\"OnClickWithChecked\":\"x()\"}],"
            "\"DefaultButton\":1,\"IsModal\":false}");

  message.CheckBox = {"ID_AGAIN", "Don't ask", true};
  message.Buttons.resize(1);
  EXPECT_EQ(ToJson(message),
            "{\"Title\":\"\\u63D0\\u793A\",\"Text\":\"Line \\\"1\\\"\\nLine 2\",\"CanClose\":true,"
            "\"CheckBox\":{\"ID\":\"ID_AGAIN\",\"Caption\":\"Don't ask\",\"Default\":true},"
            "\"Buttons\":[{\"ID\":\"ID_YES\",\"Caption\":\"Yes\",\"OnClick\":\"Application.Close()\","
            "\"OnClickWithChecked\":\"\"}],"
            "\"DefaultButton\":1,\"IsModal\":false}");
}

}  // namespace
}  // namespace korvela
