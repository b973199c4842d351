#pragma once

#include <string>
#include <vector>

namespace korvela {

// A message the page shows in its own dialog, with buttons whose scripts the
// page runs when pressed.
struct TKxButton {
  std::string ID;
  std::string Caption;
  std::string OnClick;             // run when the button is pressed
  std::string OnClickWithChecked;  // run instead while the check box is ticked (the page decides)
};

struct TKxCheckBox {
  std::string ID;  // empty: no check box
  std::string Caption;
  bool Default = false;
};

struct TKxMessage {
  std::string Title;
  std::string Text;
  bool CanClose = false;
  std::vector<TKxButton> Buttons;
  int DefaultButton = 0;
  bool IsModal = false;
  TKxCheckBox CheckBox;
};

// {"Title","Text","CanClose",["CheckBox",]"Buttons","DefaultButton","IsModal"};
// the check box only when its ID is not empty.
std::string ToJson(const TKxMessage& message);

}  // namespace korvela
