/*
 * Checks the table of methods a page can call and the conversion of script arguments against it.
 * The first test walks the whole table for naming, uniqueness and lookup, then spot-checks single
 * signatures. The second runs argument lists through ConvertScriptArgs for four methods found by
 * name, comparing either the converted values or a refusal.
 */
#include "bridge/page_api.h"

#include <gtest/gtest.h>

#include <set>

namespace korvela {
namespace {

// The braces fill kind, number, boolean and text in that order, so a helper sets the kind and its
// matching value and leaves the rest neutral.
ScriptArg Num(double v) { return {ScriptArg::Kind::Number, v, false, {}}; }
ScriptArg Bool(bool v) { return {ScriptArg::Kind::Boolean, 0, v, {}}; }
ScriptArg Str(const std::string& v) { return {ScriptArg::Kind::String, 0, false, v}; }
// A default-built argument, neither number, boolean nor text as far as the cases go; the table
// below uses it for null.
ScriptArg Other() { return {}; }

TEST(PageApi, ObjectsAreInRegistrationOrderAndNamesAreUnique) {
  std::vector<std::string> globals;
  std::set<std::string> names;
  // Counted over all objects, so a method added or dropped must also change the total below: 57 +
  // 6 + 3 + 3 + 8 + 3 + 5 = 85.
  size_t methods = 0;
  for (const PageObject& object : PageObjects()) {
    globals.emplace_back(object.globalName);
    for (const PageMethod& method : object.methods) {
      ++methods;
      EXPECT_EQ(method.messageName, std::string(object.className) + "." + std::string(method.name));
      // insert reports false for a name already in the set, so a message name used twice fails
      // here, even across two objects.
      EXPECT_TRUE(names.insert(std::string(method.messageName)).second) << method.messageName;
      // Compares addresses: the lookup has to return the table's own entry, not an equal copy or
      // an earlier entry of the same name.
      EXPECT_EQ(FindPageMethod(method.messageName), &method);
    }
  }
  // Vector equality checks the order as well as the names, so moving an object within the table
  // fails too.
  EXPECT_EQ(globals, (std::vector<std::string>{"Window", "Application", "PlayOrders", "PlayHistories", "Player",
                                               "DownOrders", "DownHistories"}));
  // The original 57; Player.GetCacheFolder, SetCaption, SetTranspose, GetTranspose, SetTempo, GetTempo;
  // Application.GetGuestAccess, RenewGuestCode, RemoveGuest; DownOrders.StartOrder, StopOrder, DeleteOrder;
  // Player.SetMic, GetMic, SetMicVolume, SetEcho, SetMonitoring, SetInputDevice, GetInputDevices, GetMicSettings;
  // Player.SetRecord, GetRecord, SetRecordByDefault;
  // Player.GetRecordings, DeleteRecording, PlayRecording, RevealRecording, CloseRecording.
  EXPECT_EQ(methods, 85u);
  EXPECT_EQ(FindPageMethod("TExtensionJsPlayer.GetRecordings")->result, ResultKind::String);
  // params holds a letter for each argument in call order: "s" is one text, "si" a text and then
  // an integer, and "" no arguments.
  EXPECT_EQ(FindPageMethod("TExtensionJsPlayer.DeleteRecording")->params, "s");
  EXPECT_EQ(FindPageMethod("TExtensionJsPlayer.PlayRecording")->result, ResultKind::Boolean);
  EXPECT_EQ(FindPageMethod("TExtensionJsPlayer.RevealRecording")->params, "s");
  EXPECT_EQ(FindPageMethod("TExtensionJsPlayer.CloseRecording")->params, "");
  EXPECT_EQ(FindPageMethod("TExtensionJsPlayer.SetEcho")->params, "si");
  EXPECT_EQ(FindPageMethod("TExtensionJsPlayer.SetMic")->result, ResultKind::Boolean);
  EXPECT_EQ(FindPageMethod("TExtensionJsPlayer.GetInputDevices")->result, ResultKind::String);
  EXPECT_EQ(FindPageMethod("TExtensionJsDownOrders.StopOrder")->params, "s");
  EXPECT_EQ(FindPageMethod("TExtensionJsDownOrders.DeleteOrder")->result, ResultKind::Boolean);
  EXPECT_EQ(FindPageMethod("TExtensionJsApplication.GetGuestAccess")->result, ResultKind::String);
  EXPECT_EQ(FindPageMethod("TExtensionJsApplication.RemoveGuest")->params, "i");
  EXPECT_EQ(FindPageMethod("TExtensionJsApplication.RenewGuestCode")->result, ResultKind::Boolean);
  EXPECT_EQ(FindPageMethod("TExtensionJsPlayer.SetTranspose")->params, "i");
  EXPECT_EQ(FindPageMethod("TExtensionJsPlayer.SetTranspose")->result, ResultKind::Boolean);
  EXPECT_EQ(FindPageMethod("TExtensionJsPlayer.GetTempo")->result, ResultKind::Integer);
  EXPECT_EQ(FindPageMethod("TExtensionJsPlayer.GetCacheFolder")->result, ResultKind::String);
  EXPECT_EQ(FindPageMethod("TExtensionJsPlayer.SetCaption")->params, "s");
  EXPECT_EQ(FindPageMethod("TExtensionJsPlayer.SetCaption")->result, ResultKind::None);
  // The lookup is case-sensitive: VolumeAdd exists, as the next test relies on, but this spelling
  // finds nothing.
  EXPECT_EQ(FindPageMethod("TExtensionJsPlayer.volumeadd"), nullptr);
  EXPECT_EQ(FindPageMethod("TExtensionJsPlayer.SetSubVideo")->params, "b");
  EXPECT_EQ(FindPageMethod("TExtensionJsApplication.GetUsed")->result, ResultKind::Boolean);
  EXPECT_FALSE(FindPageMethod("TExtensionJsApplication.Close")->Waits());
}

TEST(PageApi, ArgumentChecksFollowTheDeclaredTypes) {
  // The references bind straight to the lookup results, so these four names must stay in the
  // table. Between them they cover two integers, one boolean, two texts and no arguments.
  const PageMethod& setSize = *FindPageMethod("TExtensionJsWindow.SetSize");
  const PageMethod& subVideo = *FindPageMethod("TExtensionJsPlayer.SetSubVideo");
  const PageMethod& login = *FindPageMethod("TExtensionJsApplication.StartLogin");
  const PageMethod& volumeAdd = *FindPageMethod("TExtensionJsPlayer.VolumeAdd");
  // expected tells a refusal from an empty success: std::nullopt means the arguments were turned
  // down, while an empty PageArgs is a valid call without arguments.
  struct Case {
    const char* what;
    const PageMethod& method;
    std::vector<ScriptArg> args;
    std::optional<PageArgs> expected;
  };
  // Booleans and numbers convert only where nothing is lost: true becomes 1, and 1 or 0 becomes a
  // boolean, but 2 does not. 1.5 is not whole, and 4294967296 is 2^32, past the int32_t limit of
  // 2147483647. Text is not parsed, so "1" is refused for an integer, and the argument count must
  // match exactly.
  const Case cases[] = {
      {"integers", setSize, {Num(400), Num(-3)}, PageArgs{int32_t{400}, int32_t{-3}}},
      {"boolean for integer", setSize, {Bool(true), Bool(false)}, PageArgs{int32_t{1}, int32_t{0}}},
      {"fraction", setSize, {Num(1.5), Num(2)}, std::nullopt},
      {"beyond 32 bits", setSize, {Num(4294967296.0), Num(2)}, std::nullopt},
      {"text for integer", setSize, {Str("1"), Num(2)}, std::nullopt},
      {"too few", setSize, {Num(1)}, std::nullopt},
      {"too many", setSize, {Num(1), Num(2), Num(3)}, std::nullopt},
      {"1 for boolean", subVideo, {Num(1)}, PageArgs{true}},
      {"0 for boolean", subVideo, {Num(0)}, PageArgs{false}},
      {"boolean", subVideo, {Bool(true)}, PageArgs{true}},
      {"2 for boolean", subVideo, {Num(2)}, std::nullopt},
      {"text for boolean", subVideo, {Str("1")}, std::nullopt},
      {"strings", login, {Str("张三"), Str("")}, PageArgs{std::string("张三"), std::string()}},
      {"number for string", login, {Str("a"), Num(1)}, std::nullopt},
      {"null for string", login, {Str("a"), Other()}, std::nullopt},
      {"one of two", login, {Str("a")}, std::nullopt},
      {"no arguments", volumeAdd, {}, PageArgs{}},
      {"argument to none", volumeAdd, {Num(1)}, std::nullopt},
  };
  // The label is printed on a mismatch, and EXPECT_EQ lets the remaining cases run.
  for (const Case& c : cases) EXPECT_EQ(ConvertScriptArgs(c.method, c.args), c.expected) << c.what;
}

}  // namespace
}  // namespace korvela
