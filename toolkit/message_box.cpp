// The toolkit's message box: a modal form built for one text and one set
// of buttons.
#include <algorithm>
#include <climits>

#include "toolkit/text_layout.h"
#include "toolkit/toolkit.h"

namespace kolm::ui {
namespace {

constexpr int kButtonWidth = 12;
constexpr int kButtonHeight = 3;
constexpr int kButtonGap = 2;
constexpr int kMargin = 2;     // blank columns left and right of the text
constexpr int kScreenRim = 1;  // columns kept free on each side of the screen

// The text as a label shows it literally: every `&` doubled, so that none
// marks an access key.
Text Literal(const Text& text) {
  Text out;
  for (char c : text) {
    out.push_back(c);
    if (c == '&') out.push_back('&');
  }
  return out;
}

int WidestRow(const Text& caption) {
  int widest = 0;
  for (const LabelRow& row : LayoutLabel(caption, INT_MAX / 2, INT_MAX, kAlignLeft))
    widest = std::max(widest, static_cast<int>(row.text.size()));
  return widest;
}

// The box's own placement: lays the box out for the screen's size (its
// text as wide as its widest line, lines too long for the screen broken at
// blanks, as many rows as that gives and fit) and centres it. Run when the
// box opens and again whenever the screen changes its size.
void LayOutMessageBox(Form& box, int screenWidth, int screenHeight) {
  Control& text = box.Control(message_box::kLblText);
  const int maxWidth = std::max(8, screenWidth - 2 * kScreenRim - 2 - 2 * kMargin);
  const int textWidth = std::clamp(WidestRow(text.Caption()), 1, maxWidth);
  const int maxRows = std::max(1, screenHeight - 9);
  const int textRows = std::clamp(
      static_cast<int>(LayoutLabel(text.Caption(), textWidth, maxRows, kAlignLeft).size()), 1,
      maxRows);

  std::vector<Control*> buttons = {&box.Control(message_box::kCmdOk)};
  for (const auto& c : box.Controls())
    if (c->Name() == message_box::kCmdCancel) buttons.push_back(c.get());
  const int count = static_cast<int>(buttons.size());
  const int buttonsWidth = count * kButtonWidth + (count - 1) * kButtonGap;
  const int interiorWidth = std::max({textWidth + 2 * kMargin, buttonsWidth + 2 * kMargin,
                                      static_cast<int>(box.Caption().size()) + 4});

  text.SetLeft(kMargin);
  text.SetTop(1);
  text.SetWidth(textWidth);
  text.SetHeight(textRows);
  for (int i = 0; i < count; ++i) {
    buttons[i]->SetLeft((interiorWidth - buttonsWidth) / 2 + i * (kButtonWidth + kButtonGap));
    buttons[i]->SetTop(textRows + 2);
  }
  box.SetWidth(interiorWidth + 2);
  box.SetHeight(textRows + 7);
  box.SetLeft(std::max(0, (screenWidth - box.Width()) / 2));
  box.SetTop(std::max(0, (screenHeight - box.Height()) / 2));
}

}  // namespace

int Toolkit::MessageBox(const kolm::Text& text, int buttons, const kolm::Text& title) {
  if (buttons != ButtonsOk && buttons != ButtonsOkCancel) throw Failure(kIllegalFunctionCall);
  const bool two = buttons == ButtonsOkCancel;

  FormDesign design;
  design.Name = message_box::kName;
  design.Caption = title;
  design.BorderStyle = kBorderDoubleFixed;
  design.Controls.push_back({.Name = message_box::kLblText,
                             .Kind = ControlKind::Label,
                             .Caption = Literal(text),
                             .TabIndex = 0});
  design.Controls.push_back({.Name = message_box::kCmdOk,
                             .Kind = ControlKind::CommandButton,
                             .Width = kButtonWidth,
                             .Height = kButtonHeight,
                             .Caption = "OK",
                             .TabIndex = 1,
                             .Default = true,
                             .Cancel = !two});
  if (two) {
    design.Controls.push_back({.Name = message_box::kCmdCancel,
                               .Kind = ControlKind::CommandButton,
                               .Width = kButtonWidth,
                               .Height = kButtonHeight,
                               .Caption = "Abbrechen",
                               .TabIndex = 2,
                               .Cancel = true});
  }

  int answer = AnswerOk;
  ui::Form* box = nullptr;
  ClickHandlers handlers;
  handlers[message_box::kCmdOk] = [&] {
    answer = AnswerOk;
    HideForm(*box);
  };
  handlers[message_box::kCmdCancel] = [&] {
    answer = AnswerCancel;
    HideForm(*box);
  };
  auto form = std::make_unique<ui::Form>(*this, std::move(design), std::move(handlers));
  box = form.get();
  struct Unload {
    Toolkit& toolkit;
    ui::Form& form;
    ~Unload() { toolkit.UnloadForm(form); }
  } unload{*this, *form};
  form->Load();
  LayOutMessageBox(*form, terminal_.Width(), terminal_.Height());
  form->SetPlacement(LayOutMessageBox);
  // Answers given in place of the user are handed what the box says.
  boxQuestions_.push_back({box, &text, buttons, &title});
  struct Forget {
    std::vector<BoxQuestion>& questions;
    ~Forget() { questions.pop_back(); }
  } forget{boxQuestions_};
  ShowModal(*form);
  return answer;
}

}  // namespace kolm::ui
