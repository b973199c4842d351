/*
 * Writes a dialog message as the text of one JSON object, building the check box and each button
 * with writers of their own and inserting the finished texts.
 */
#include "bridge/kx_message.h"

#include "state/json_text_writer.h"

namespace korvela {

std::string ToJson(const TKxMessage& message) {
  JsonObjectWriter w;
  w.String("Title", message.Title).String("Text", message.Text).Boolean("CanClose", message.CanClose);
  // Without an ID the key is left out altogether, so a page has to test whether it exists.
  if (!message.CheckBox.ID.empty())
    w.Raw("CheckBox", JsonObjectWriter()
                          .String("ID", message.CheckBox.ID)
                          .String("Caption", message.CheckBox.Caption)
                          .Boolean("Default", message.CheckBox.Default)
                          .Text());
  // Each entry is already JSON, so the joined array goes in through Raw; String would turn it into
  // one quoted text.
  std::vector<std::string> buttons;
  for (const TKxButton& b : message.Buttons)
    buttons.push_back(JsonObjectWriter()
                          .String("ID", b.ID)
                          .String("Caption", b.Caption)
                          .String("OnClick", b.OnClick)
                          .String("OnClickWithChecked", b.OnClickWithChecked)
                          .Text());
  w.Raw("Buttons", JsonArrayText(buttons));
  w.Integer("DefaultButton", message.DefaultButton).Boolean("IsModal", message.IsModal);
  return w.Text();
}

}  // namespace korvela
