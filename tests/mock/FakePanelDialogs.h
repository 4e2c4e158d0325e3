#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "effects/panel/PanelDialogs.h"

namespace qz4 {

// Dialogs answered from queues, in place, so flows run without a display. An empty
// queue answers as Cancel. Each ask is recorded with what the dialog was given.
class FakePanelDialogs final : public IPanelDialogs {
 public:
  std::deque<std::optional<std::uint32_t>> hotkeyAnswers;
  std::deque<std::optional<std::u16string>> nameAnswers;
  std::deque<std::optional<std::string>> fileAnswers;

  std::vector<std::uint32_t> hotkeysShown;
  std::vector<std::pair<std::u16string, int>> namesOffered;  // initial text, limit
  int fileAsks = 0;
  std::vector<std::u16string> messages;
  std::vector<std::u16string> captions;
  // Runs while any dialog is open, as the rest of the program sees that moment.
  std::function<void()> whileOpen;

  std::optional<std::uint32_t> AskHotkey(std::uint32_t current) override {
    hotkeysShown.push_back(current);
    return Take(hotkeyAnswers);
  }
  std::optional<std::u16string> AskName(std::u16string_view initial, int maxLength) override {
    namesOffered.emplace_back(initial, maxLength);
    return Take(nameAnswers);
  }
  std::optional<std::string> AskMp3File(QWidget*) override {
    ++fileAsks;
    return Take(fileAnswers);
  }
  void ShowMessage(QWidget*, std::u16string_view text, std::u16string_view caption, unsigned) override {
    messages.emplace_back(text);
    captions.emplace_back(caption);
  }

 private:
  template <typename T>
  std::optional<T> Take(std::deque<std::optional<T>>& answers) {
    if (whileOpen) whileOpen();
    if (answers.empty()) return std::nullopt;
    std::optional<T> answer = std::move(answers.front());
    answers.pop_front();
    return answer;
  }
};

}  // namespace qz4
