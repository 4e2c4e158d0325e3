#pragma once

#include <set>
#include <string>

namespace qz4::test {

// Every named control the program looks up in the shipped layouts. Both the resource set's
// own check and the built windows' check compare against this one list, so a control
// renamed in a layout fails both the same way.
inline const std::set<std::string>& ControlNamesTheCodeUses() {
  static const std::set<std::string> kNames = {"btnCancel",
                                               "btnOK",
                                               "btnSwitch",
                                               "btn_close",
                                               "btn_mood_stop",
                                               "button1st",
                                               "button2nd",
                                               "button3rd",
                                               "chk_enable_hotkey",
                                               "mood_animal",
                                               "mood_custom",
                                               "mood_effect",
                                               "mood_favorite",
                                               "mood_hotkey",
                                               "mood_human",
                                               "mood_zonghe",
                                               "moodwnd",
                                               "moodwndtab",
                                               "msgicon",
                                               "msgtext",
                                               "msgtitle",
                                               "progress_mood_play",
                                               "slider_mood_volume",
                                               "txt_hotkey_input",
                                               "txt_input",
                                               "txt_target",
                                               "txt_tip",
                                               "txt_title"};
  return kNames;
}

}  // namespace qz4::test
