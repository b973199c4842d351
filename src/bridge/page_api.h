#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "bridge/page_args.h"

namespace korvela {

// Declared parameter types of the page objects' methods.
enum class ParamType { Integer, Boolean, String };

// What a method hands back to the script: nothing, or a result it waits for.
enum class ResultKind { None, String, Integer, Boolean };

struct PageMethod {
  std::string_view name;         // "VolumeAdd"
  std::string_view messageName;  // "TExtensionJsPlayer.VolumeAdd"
  std::string_view params;       // one letter per parameter: i integer, b boolean, s string
  ResultKind result;             // None for the calls that do not wait

  bool Waits() const { return result != ResultKind::None; }
  ParamType Param(size_t i) const;
  size_t ParamCount() const { return params.size(); }
};

struct PageObject {
  std::string_view globalName;  // "Player"
  std::string_view className;   // "TExtensionJsPlayer"
  std::span<const PageMethod> methods;
};

// The seven page objects in registration order (Window first, DownHistories last).
std::span<const PageObject> PageObjects();

// The method with this message name; null when there is none.
const PageMethod* FindPageMethod(std::string_view messageName);

// A script value as the page passed it.
struct ScriptArg {
  enum class Kind { Number, Boolean, String, Other };
  Kind kind = Kind::Other;
  double number = 0;
  bool boolean = false;
  std::string text;
};

// Checks the script's arguments against the method's parameters and converts them
// to message entries: an integer parameter takes a whole number in the 32-bit
// range or a boolean; a boolean parameter takes 0, 1 or a boolean; a string
// parameter takes only a string. The count must match exactly. Nothing when the
// call is not to be made.
std::optional<PageArgs> ConvertScriptArgs(const PageMethod& method, std::span<const ScriptArg> args);

}  // namespace korvela
