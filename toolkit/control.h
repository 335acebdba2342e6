// A control on a form: label, command button, check box, text box or
// picture box, with its properties.
//
// Every property exists on every kind; those a kind does not use are kept
// but have no effect. Setters that change what is shown mark the screen for
// repainting; the change shows at the next repaint (the event loop's, or an
// explicit Refresh).
#pragma once

#include <string>
#include <vector>

#include "core/text.h"
#include "toolkit/design.h"
#include "toolkit/properties.h"
#include "toolkit/terminal.h"
#include "toolkit/text_edit.h"

namespace kolm::ui {

class Form;

// The kept drawn output of a picture box: one cell per interior cell; a cell
// never drawn (or cleared) shows the box's background.
struct PictureImage {
  int width = 0;
  int height = 0;
  std::vector<Cell> cells;
  std::vector<bool> drawn;

  void Clear(int w, int h);
  void Resize(int w, int h);  // keeps the output that still fits
  bool Drawn(int x, int y) const { return drawn[static_cast<std::size_t>(y) * width + x]; }
  const Cell& At(int x, int y) const { return cells[static_cast<std::size_t>(y) * width + x]; }
  void Put(int x, int y, Cell cell);
};

// Caption, tag, position and size, border, colours, mouse pointer and a
// kept image are the shared Properties; the interior a button or check box
// reports counts no border, as their look has no border style.
class Control final : public Properties {
 public:
  Control(Form& form, const ControlDesign& design);
  Control(const Control&) = delete;
  Control& operator=(const Control&) = delete;

  ui::Form& Parent() const { return form_; }
  ControlKind Kind() const { return kind_; }
  const std::string& Name() const { return name_; }
  int Index() const { return index_; }  // -1 for a control that is not an array element
  // The picture box this control lies in, or nullptr for the form.
  Control* Container() const { return container_; }

  // Text box contents and selection. Setting Text puts the caret at the
  // start with nothing selected; SelStart beyond the text goes to its end,
  // SelLength is cut to what follows SelStart; negative values fail (380).
  const kolm::Text& Text() const { return edit_.text; }
  void SetText(kolm::Text text);
  int SelStart() const { return edit_.selStart; }
  void SetSelStart(int start);
  int SelLength() const { return edit_.selLength; }
  void SetSelLength(int length);

  bool Visible() const { return visible_; }
  void SetVisible(bool visible);
  bool Enabled() const { return enabled_; }
  void SetEnabled(bool enabled);
  // Position in the form's focus order (0 first). Setting it moves the
  // control there (a value past the end means the last place); the others
  // keep their order.
  int TabIndex() const;
  void SetTabIndex(int index);
  bool TabStop() const { return tabStop_; }
  void SetTabStop(bool tabStop) { tabStop_ = tabStop; }
  // Esc clicks the Cancel button, Enter the Default button; at most one
  // button of a form has either (setting it clears the others').
  bool Cancel() const { return cancel_; }
  void SetCancel(bool cancel);
  bool Default() const { return default_; }
  void SetDefault(bool isDefault);
  int Value() const { return value_; }  // check box: 0 clear, 1 ticked
  void SetValue(int value);
  int Alignment() const { return alignment_; }  // label: 0 left, 1 right, 2 centred
  void SetAlignment(int alignment);

  // Repaints the screen at once (draws and presents), also when no event
  // loop runs.
  void Refresh();
  // Gives this control the focus of its form. Fails (5) if the control
  // cannot take the focus (a label, invisible or disabled).
  void SetFocus();

  // Picture box drawing. ClearPicture erases the drawn output and moves the
  // print position to the top-left interior cell. PrintText writes the text
  // at the print position in the fore colour and moves to the start of the
  // next row; it never wraps or scrolls, and what falls outside the
  // interior is dropped. Code 0 shows as an empty cell.
  void ClearPicture();
  void PrintText(const kolm::Text& text);
  int CurrentX() const { return currentX_; }
  int CurrentY() const { return currentY_; }
  const PictureImage& Image() const { return image_; }

  // The editing state of a text box (for drawing and key handling).
  const EditState& Edit() const { return edit_; }
  void ApplyEdit(const EditState& state);

  // A copy as a new element of the same control array (LoadElement).
  void CopyPropertiesFrom(const Control& other);
  void SetContainer(Control* container) { container_ = container; }
  // Drops the drawn output of a picture box whose image is not kept
  // (its form was hidden).
  void ForgetImage();

 private:
  void Changed() override;
  void InteriorChanged() override;
  void MousePointerChanged() override;
  bool Framed() const override;
  // The text box's editing state was set: fit the selection and the scroll.
  void EditChanged();

  Form& form_;
  ControlKind kind_;
  std::string name_;
  int index_;
  std::string containerName_;
  Control* container_ = nullptr;
  EditState edit_;
  bool visible_, enabled_, tabStop_, cancel_, default_;
  int value_, alignment_;
  PictureImage image_;
  int currentX_ = 0;
  int currentY_ = 0;

  friend class Form;
};

}  // namespace kolm::ui
