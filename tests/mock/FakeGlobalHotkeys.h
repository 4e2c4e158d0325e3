#pragma once

#include <cstdint>
#include <map>
#include <memory>

#include "platform/hotkeys/GlobalHotkeys.h"

namespace qz4 {

// A hotkey backend that keeps what is registered and fires on request. The state is
// shared, so a test still sees it once the program owns the backend.
class FakeGlobalHotkeys final : public IGlobalHotkeys {
 public:
  struct State {
    std::map<int, std::uint32_t> registered;
    int registerCalls = 0;
    ActivatedHandler handler;
    // Presses the combination of `id`; false when nothing is registered for it.
    bool Fire(int id) {
      if (!registered.count(id) || !handler) return false;
      handler(id);
      return true;
    }
  };

  explicit FakeGlobalHotkeys(std::shared_ptr<State> state) : m_state(std::move(state)) {}
  ~FakeGlobalHotkeys() override { m_state->handler = {}; }

  const char* Name() const override { return "fake"; }
  void SetActivatedHandler(ActivatedHandler handler) override { m_state->handler = std::move(handler); }
  HotkeyResult Register(int id, PackedHotkey hotkey, std::u16string_view) override {
    ++m_state->registerCalls;
    m_state->registered[id] = hotkey;
    return HotkeyResult::kRegistered;
  }
  void Unregister(int id) override { m_state->registered.erase(id); }
  bool IsRegistered(int id) const override { return m_state->registered.count(id) != 0; }

 private:
  std::shared_ptr<State> m_state;
};

}  // namespace qz4
