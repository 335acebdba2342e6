/*
 * Builds a form's live controls from its design, drops them again, and answers lookups, focus
 * order and click bindings in between. Load creates the controls, links them to their picture
 * boxes and sorts the focus order; Unload keeps the design and handlers, so the form can be loaded
 * again. controls_ owns the controls, while tabOrder_ and focus_ only point to them and must be
 * kept in step. Showing, hiding and repainting go through the toolkit.
 */
#include "toolkit/form.h"

#include <algorithm>
#include <climits>

#include "toolkit/failures.h"
#include "toolkit/names.h"
#include "toolkit/text_layout.h"
#include "toolkit/toolkit.h"

namespace kolm::ui {

Form::Form(Toolkit& toolkit, FormDesign design, ClickHandlers handlers)
    : toolkit_(toolkit), design_(std::move(design)), handlers_(std::move(handlers)) {
  AssignDesign(design_);
}

Form::~Form() = default;

void Form::Redesign(FormDesign design, ClickHandlers handlers) {
  design_ = std::move(design);
  handlers_ = std::move(handlers);
  // A loaded form keeps its controls and properties until it is loaded anew, but the new handlers
  // count at once, since HandlerFor reads handlers_ at each call.
  if (!loaded_) AssignDesign(design_);
}

void Form::Load() {
  if (loaded_) return;
  AssignDesign(design_);
  controls_.clear();
  for (const ControlDesign& d : design_.Controls)
    controls_.push_back(std::make_unique<ui::Control>(*this, d));
  // This is a second pass so that a container may stand after its contents in the design. Looking
  // it up with -1 rules out elements of a control array.
  for (std::size_t i = 0; i < controls_.size(); ++i) {
    const std::string& container = design_.Controls[i].Container;
    if (container.empty()) continue;
    ui::Control* box = Find(container, -1);
    if (box == nullptr || box->Kind() != ControlKind::PictureBox) throw Failure(kControlNotFound);
    controls_[i]->SetContainer(box);
  }
  // Focus order from the designed TabIndex values; ties keep the form's order.
  std::vector<std::size_t> order(controls_.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  // Designed TabIndex values 5, 2, 2 give the order second, third, first; from then on the
  // position in tabOrder_ counts.
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    return design_.Controls[a].TabIndex < design_.Controls[b].TabIndex;
  });
  tabOrder_.clear();
  for (std::size_t i : order) tabOrder_.push_back(controls_[i].get());
  focus_ = nullptr;
  placement_ = nullptr;
  visible_ = false;
  // This is set last: if a container is missing, the throw above leaves the form unloaded and the
  // next Load starts afresh.
  loaded_ = true;
}

void Form::Unload() {
  if (!loaded_) return;
  // The toolkit is told first, while the controls still exist.
  toolkit_.FormUnloading(*this);
  focus_ = nullptr;
  tabOrder_.clear();
  controls_.clear();
  placement_ = nullptr;
  visible_ = false;
  loaded_ = false;
  AssignDesign(design_);
}

void Form::EnsureLoaded() {
  if (!loaded_) Load();
}

ui::Control* Form::Find(std::string_view name, int index) const {
  for (const auto& c : controls_)
    if (c->Index() == index && SameName(c->Name(), name)) return c.get();
  return nullptr;
}

bool Form::IsArray(std::string_view name) const {
  bool found = false;
  for (const auto& c : controls_) {
    if (!SameName(c->Name(), name)) continue;
    if (c->Index() >= 0) return true;
    found = true;
  }
  if (!found) throw Failure(kControlNotFound);
  return false;
}

ui::Control& Form::Control(std::string_view name) {
  EnsureLoaded();
  if (IsArray(name)) throw Failure(kIndexRequired);
  // IsArray has already thrown for an unknown name, so there is a control to find here.
  return *Find(name, -1);
}

ui::Control& Form::Control(std::string_view name, int index) {
  EnsureLoaded();
  if (!IsArray(name)) throw Failure(kNotAnArray);
  ui::Control* element = index >= 0 ? Find(name, index) : nullptr;
  if (element == nullptr) throw Failure(kControlElementMissing);
  return *element;
}

ui::Control& Form::LoadElement(std::string_view name, int index) {
  EnsureLoaded();
  if (!IsArray(name)) throw Failure(kNotAnArray);
  if (index < 0) throw Failure(kBadElementIndex);
  if (Find(name, index) != nullptr) throw Failure(kAlreadyLoaded);
  const ui::Control* lowest = nullptr;
  for (const auto& c : controls_)
    if (SameName(c->Name(), name) && (lowest == nullptr || c->Index() < lowest->Index()))
      lowest = c.get();
  ControlDesign identity;
  identity.Name = lowest->Name();
  identity.Index = index;
  identity.Kind = lowest->Kind();
  auto element = std::make_unique<ui::Control>(*this, identity);
  element->CopyPropertiesFrom(*lowest);
  ui::Control& result = *element;
  // The vector holds pointers, so its growth moves no control and references handed out earlier
  // stay valid. The new element is drawn on top and comes last in focus order.
  controls_.push_back(std::move(element));
  tabOrder_.push_back(&result);
  Changed();
  return result;
}

void Form::SetVisible(bool visible) {
  EnsureLoaded();
  if (visible)
    toolkit_.ShowModeless(*this);
  else
    toolkit_.HideForm(*this);
}

void Form::MousePointerChanged() {
  toolkit_.PointerChanged();
}

int Form::TextHeight(std::string_view text) const {
  return ui::TextHeight(text);
}
int Form::TextWidth(std::string_view text) const {
  return ui::TextWidth(text);
}

void Form::Refresh() {
  toolkit_.Refresh();
}

void Form::SetPlacement(FormPlacement placement) {
  EnsureLoaded();
  placement_ = std::move(placement);
}

void Form::PlaceAnew(int screenWidth, int screenHeight) {
  if (loaded_ && placement_) placement_(*this, screenWidth, screenHeight);
}

const ClickHandler* Form::HandlerFor(const ui::Control& control) const {
  auto it = handlers_.find(control.Name());
  // An empty function counts as no handler, since calling one would throw std::bad_function_call.
  return it == handlers_.end() || !it->second ? nullptr : &it->second;
}

void Form::SetShown(bool shown) {
  if (visible_ && !shown)
    for (const auto& c : controls_) c->ForgetImage();
  visible_ = shown;
  Changed();
}

void Form::MoveInTabOrder(ui::Control& control, int index) {
  auto it = std::find(tabOrder_.begin(), tabOrder_.end(), &control);
  if (it == tabOrder_.end()) return;
  tabOrder_.erase(it);
  // The index counts in the list without the control, and one past its end is cut: with four
  // controls, index 9 becomes 3, the last place.
  const auto at = std::min(static_cast<std::size_t>(index), tabOrder_.size());
  tabOrder_.insert(tabOrder_.begin() + static_cast<std::ptrdiff_t>(at), &control);
}

int Form::TabIndexOf(const ui::Control& control) const {
  auto it = std::find(tabOrder_.begin(), tabOrder_.end(), &control);
  return it == tabOrder_.end() ? -1 : static_cast<int>(it - tabOrder_.begin());
}

void Form::ClearDefaultExcept(const ui::Control& control) {
  for (const auto& c : controls_)
    if (c.get() != &control) c->default_ = false;
}

void Form::ClearCancelExcept(const ui::Control& control) {
  for (const auto& c : controls_)
    if (c.get() != &control) c->cancel_ = false;
}

void Form::Changed() {
  toolkit_.MarkDirty();
}

}  // namespace kolm::ui
