#pragma once

#include <QPoint>
#include <string>
#include <string_view>

// Events that controls raise and their host (or a subscriber) handles, named as the
// rest of the program knows them ("on_command", "on_conext_menu", ...).
namespace qz4 {

class SWindow;

class EventArgs {
 public:
  explicit EventArgs(SWindow* sender) : m_sender(sender) {}
  virtual ~EventArgs() = default;
  EventArgs(const EventArgs&) = default;
  EventArgs& operator=(const EventArgs&) = default;

  virtual int GetID() const = 0;
  virtual const char* GetName() const = 0;
  // True for the event's own name and for the base name "eventargs".
  virtual bool IsClass(std::string_view name) const { return name == GetName() || name == "eventargs"; }

  SWindow* Sender() const { return m_sender; }
  void SetSender(SWindow* sender) { m_sender = sender; }

  int idFrom = 0;        // id of the control that raised it
  std::string nameFrom;  // name of the control that raised it
  bool handled = false;  // set by whoever handled it; stops it travelling further

 private:
  SWindow* m_sender = nullptr;
};

// Gives an event type its id and name from two constants of the derived class.
template <class Derived>
class TplEventArgs : public EventArgs {
 public:
  using EventArgs::EventArgs;
  static int EventID() { return Derived::kEventId; }
  int GetID() const override { return Derived::kEventId; }
  const char* GetName() const override { return Derived::kEventName; }
};

// A click on a button, image button or check box.
struct EventCmd : TplEventArgs<EventCmd> {
  static constexpr int kEventId = 10000;
  static constexpr const char* kEventName = "on_command";
  using TplEventArgs::TplEventArgs;
};

// A right click (or the context-menu key); `pt` is in the host's client coordinates.
struct EventCtxMenu : TplEventArgs<EventCtxMenu> {
  static constexpr int kEventId = 10001;
  static constexpr const char* kEventName = "on_conext_menu";
  using TplEventArgs::TplEventArgs;
  QPoint pt;
};

// The checked state of a check box changed through the user.
struct EventStateChanged : TplEventArgs<EventStateChanged> {
  static constexpr int kEventId = 10002;
  static constexpr const char* kEventName = "on_state_changed";
  using TplEventArgs::TplEventArgs;
  bool oldChecked = false;
  bool newChecked = false;
  bool CheckedChanged() const { return oldChecked != newChecked; }
};

// A slider's position moved.
struct EventSliderPos : TplEventArgs<EventSliderPos> {
  static constexpr int kEventId = 10003;
  static constexpr const char* kEventName = "on_slider_pos";
  using TplEventArgs::TplEventArgs;
  int value = 0;
};

// Another tab page was selected.
struct EventTabSelChanged : TplEventArgs<EventTabSelChanged> {
  static constexpr int kEventId = 10004;
  static constexpr const char* kEventName = "on_tab_sel_changed";
  using TplEventArgs::TplEventArgs;
  int oldSel = -1;
  int newSel = -1;
};

}  // namespace qz4
