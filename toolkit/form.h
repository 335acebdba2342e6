// A form: a bordered, titled window holding controls, built from its design.
//
// A Form object exists for the whole life of the toolkit; loading fills it
// from the design, unloading empties it again (its controls and created
// elements are gone, its properties are the design's). Looking up a control
// of an unloaded form loads the form first, as does setting a property.
// Control references stay valid until the form is unloaded.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/text.h"
#include "toolkit/control.h"
#include "toolkit/design.h"
#include "toolkit/form_placement.h"
#include "toolkit/properties.h"

namespace kolm::ui {

class Toolkit;

// Caption, tag, position and size, border, colours, mouse pointer and a
// kept image are the shared Properties; setting one loads the form first,
// once the value has passed its check.
class Form final : public Properties {
 public:
  Form(Toolkit& toolkit, FormDesign design, ClickHandlers handlers);
  Form(const Form&) = delete;
  Form& operator=(const Form&) = delete;
  ~Form();

  const std::string& Name() const { return design_.Name; }
  bool Loaded() const { return loaded_; }
  Toolkit& Owner() const { return toolkit_; }

  // A control by name, case ignored. Fails with 730 if the form has no
  // control of that name, with 344 if the name is a control array.
  ui::Control& Control(std::string_view name);
  // An element of a control array. Fails with 343 if the name is not an
  // array, with 340 if the element does not exist.
  ui::Control& Control(std::string_view name, int index);
  // Creates element `index` of a control array as an invisible copy of its
  // lowest-numbered element. Fails with 343 (not an array), 341 (negative
  // index) or 360 (the element exists).
  ui::Control& LoadElement(std::string_view name, int index);

  bool Visible() const { return visible_; }
  // Setting Visible shows the form modeless or hides it.
  void SetVisible(bool visible);

  // Text measures (see text_layout.h).
  int TextHeight(std::string_view text) const;
  int TextWidth(std::string_view text) const;

  // Repaints the screen at once.
  void Refresh();

  // The rule that placed the form: the toolkit applies it again when the
  // screen changes its size. Kept until the form is unloaded; a form
  // without one keeps its Left and Top.
  void SetPlacement(FormPlacement placement);
  // Places the form by its rule for a screen of that size; nothing without
  // a rule.
  void PlaceAnew(int screenWidth, int screenHeight);

  // --- Used by the toolkit ---
  void Load();
  void Unload();
  // Controls in the form's own order (drawing order, later ones on top).
  const std::vector<std::unique_ptr<ui::Control>>& Controls() const { return controls_; }
  // Controls in focus order.
  const std::vector<ui::Control*>& TabOrder() const { return tabOrder_; }
  ui::Control* Focus() const { return focus_; }
  void SetFocusControl(ui::Control* control) { focus_ = control; }
  // The click handler bound to a control, or nullptr.
  const ClickHandler* HandlerFor(const ui::Control& control) const;
  void SetShown(bool shown);
  void Redesign(FormDesign design, ClickHandlers handlers);
  void MoveInTabOrder(ui::Control& control, int index);
  int TabIndexOf(const ui::Control& control) const;
  void ClearDefaultExcept(const ui::Control& control);
  void ClearCancelExcept(const ui::Control& control);
  void Changed() override;

 private:
  void WillChange() override { EnsureLoaded(); }
  void MousePointerChanged() override;
  void EnsureLoaded();
  ui::Control* Find(std::string_view name, int index) const;
  bool IsArray(std::string_view name) const;

  Toolkit& toolkit_;
  FormDesign design_;
  ClickHandlers handlers_;
  bool loaded_ = false;
  bool visible_ = false;
  std::vector<std::unique_ptr<ui::Control>> controls_;
  std::vector<ui::Control*> tabOrder_;
  ui::Control* focus_ = nullptr;
  FormPlacement placement_;
};

}  // namespace kolm::ui
