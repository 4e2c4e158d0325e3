#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <QPointer>
#include <optional>

#include "effects/EffectCatalogue.h"
#include "kit/App.h"

class QMimeData;
class QObject;
class QWidget;

namespace qz4 {

class EventArgs;
class IMoodPanelHost;
class SHostWnd;
class SProgress;
class SScrollView;
class STabCtrl;
class SWindow;

// Timers of the main window that the panel drives.
inline constexpr int kTimerPlayProgress = 1004;  // every 300 ms while a clip runs
inline constexpr int kTimerEndTopMost = 1011;    // once, 500 ms after the window shows
inline constexpr int kPlayProgressMs = 300;
inline constexpr int kEndTopMostMs = 500;

// Commands and control ids the panel handles.
enum PanelCommand : int {
  kCmdTrayShow = 7,
  kCmdTrayExit = 10,
  kCmdRestart1 = 51,
  kCmdRestart2 = 52,
  kCmdLanguageMenu = 53,
  kCmdChinese = 54,
  kCmdEnglish = 55,
  kCmdAutostart = 56,        // tray: "随桌面启动", a check item
  kCmdOutputAutomatic = 59,  // tray: "自动（声卡优先）", the card's own output when it is there
  kCmdOutputDefault = 60,    // tray: "系统默认", the system's default output
  kCmdOutputFirst = 61,      // tray: the output devices, in the order the system lists them
  kCmdOutputLast = 99,
  kCmdKeyA = 100,
  kCmdKeyB = 101,
  kCmdKeyC = 102,
  kCmdMonitorOff = 110,    // tray: "监听输出" / "关闭"
  kCmdMonitorFirst = 111,  // tray: the monitor's devices, as the system lists them
  kCmdMonitorLast = 149,
  kCmdMonitorLevelFirst = 150,  // tray: "监听音量" 100%, 75%, 50%, 25%
  kCmdMonitorLevelLast = 153,
  kCmdSetHotkey = 5222,
  kCmdDeleteHotkey = 5223,
  kCmdRename = 5230,
  kCmdDeleteFile = 5231,
  kIdVolumeSlider = 3325,
  kIdRemoteSwitch = 5103,
  kIdStopButton = 7101,
  kIdHotkeySwitch = 7102,
};

// The grid of effect buttons, from the layout's moodItemLayout value.
struct GridLayout {
  int left = 3;  // x of the first button of a row
  int unused = 3;
  int perRow = 3;                      // buttons per row
  int gap = 3;                         // x between neighbours (may be negative)
  int rowOffset = 3;                   // y of a new row below the previous one
  std::array<std::string, 4> classes;  // [2] the effect button class, [3] its hotkey caption class
};

// Reads "a@b@c@d@e@cls1@cls2@cls3@cls4": the numbers when there are more than four
// fields, the classes (at most 63 characters each) when there are more than eight.
GridLayout ParseGridLayout(std::string_view value);

// One effect cell of a page, as the XML text the panel builds it from. `name` and
// `hotkeyText` are escaped here, so any name gets its button.
std::string EffectCellXml(bool rowStart, const GridLayout& grid, int id, std::u16string_view name,
                          std::u16string_view hotkeyText);
std::string AddButtonXml(bool rowStart, const GridLayout& grid);
// The position of a cell in the grid: the first of a row, or beside the previous cell.
std::string PosValue(bool rowStart, const GridLayout& grid);

// The local MP3 files among dropped URLs, as the file system spells their paths.
std::vector<std::string> DroppedMp3Files(const QMimeData& data);

// Takes the window's top-most state on or off without hiding it.
void SetStaysOnTop(QWidget& window, bool on);

// The controller of the mood panel: fills the six pages with effect buttons, plays an
// effect on a click, a hotkey or a remote request, runs the effect menus and their flows
// (hotkeys, custom effects, device keys), the progress bar, the stop button, the volume
// slider and the hotkey switch. It refreshes its own pages after a flow. The window's
// own commands (tray, main menu) are the main window's. Owned by the main window; UI
// thread only.
class CUIEventHandler : public IKeyDownFilter {
 public:
  CUIEventHandler(IMoodPanelHost& app, std::string layoutName);
  ~CUIEventHandler() override;
  CUIEventHandler(const CUIEventHandler&) = delete;
  CUIEventHandler& operator=(const CUIEventHandler&) = delete;

  // `pages` kLater builds only the shown page now and the others when they first show
  // (the program's window appears and answers sooner); tests build all at once.
  enum class Pages { kNow, kLater };
  void SetUp(SHostWnd& host, Pages pages = Pages::kNow);
  void TearDown();

  // Space stops playback while hotkeys are on, before any control of the window sees it.
  bool OnKeyDown(std::uint32_t virtualKey) override;
  // Toolkit events of the host's controls. True when handled.
  bool OnEvent(EventArgs& e);
  // The effect menu's commands. True when the command was the panel's.
  bool OnCommand(int id);
  // True when the timer was the panel's.
  bool OnTimer(int id);

  // The one way to play an effect, for a click, a hotkey and a remote request alike.
  // True when the effect started to play (its button is marked either way).
  bool PlayEffectById(int id);
  // Key 1, 2 or 3 of the card takes the effect of the last effect menu.
  void LoadEffectToDeviceKey(int key);

  // The flows of the effect menus, the add button and the hotkey switch (PanelFlows.cpp).
  void SetHotkeysEnabled(bool on);
  void EditHotkey(int id);
  void DeleteHotkey(int id);
  void RenameCustomEffect(int id);
  void DeleteCustomEffect(int id);
  void AddCustomEffect();
  // MP3 files dropped on the custom page, each through the naming dialog in turn.
  void AddCustomEffectFiles(const std::vector<std::string>& paths);

  void BuildPage(int page);
  // The page the tab control shows, built again.
  void BuildCurrentPage();
  // The custom effects' page, built again.
  void BuildCustomPage();
  bool IsPageBuilt(int page) const { return page >= 0 && page < 6 && m_built[static_cast<std::size_t>(page)]; }
  // The page of the custom effects.
  static int CustomPage();
  // Drops the current effect (its button's mark too), when it no longer exists.
  void ForgetCurrentEffect();
  // The current effect keeps up with a rename of the record it was played from.
  void OnCustomEffectRenamed(const EffectRecord& before, const EffectRecord& after);
  void LoadGridLayout();

  const GridLayout& Grid() const { return m_grid; }
  const EffectRecord& CurrentEffect() const { return m_current; }
  SWindow* MarkedButton() const { return m_marked.data(); }
  int MenuEffectId() const { return m_menuEffectId; }
  int LastMenuEffectId() const { return m_lastMenuEffectId; }
  int NameLengthLimit() const { return m_nameLengthLimit; }

 private:
  bool OnEffectMenu(EventArgs& e);
  void ClearMark();
  // Marks the current effect's button once its page has it.
  void MarkIfBuilt();
  SScrollView* PageView(int page) const;
  // The cell (button and caption) of an effect id, or null.
  SWindow* CellOf(int id) const;
  void DropCell(SWindow* cell);
  SWindow* AddCell(SScrollView& view, bool rowStart, int id, const EffectRecord& record);
  // The custom page's add button after `cells` cells, and the spacer when it is due.
  void AddTail(SScrollView& view, std::size_t cells);
  void DropTail();
  // The custom page changed in place: one cell made, removed or renamed, never all.
  void OnCustomEffectAdded();
  void OnCustomEffectRemoved(std::size_t index);
  void OnCustomEffectRenamedAt(std::size_t index);
  // The caption under an effect's button, after its hotkey changed.
  void RefreshCaption(int id);
  // Adds one file through the duplicate check and the naming dialog; false when no
  // further file should be tried (the list is full, or the user cancelled).
  bool AddCustomEffectFile(const std::string& path);
  void ShowMessage(std::u16string_view text, std::u16string_view caption, unsigned type);
  // A settings write failed: logged, and told once.
  void TellNotSaved(const std::string& what);

  IMoodPanelHost& m_app;
  SHostWnd* m_host = nullptr;
  int m_menuEffectId = 0;
  std::string m_layoutName;
  GridLayout m_grid;
  int m_lastMenuEffectId = 0;
  EffectRecord m_current;
  int m_nameLengthLimit;
  SWindow* m_moodArea = nullptr;
  SProgress* m_progress = nullptr;
  QPointer<SWindow> m_marked;  // the button may go with its page
  int m_markedId = 0;          // the effect whose button carries (or will carry) the mark
  std::array<bool, 6> m_built{};
  STabCtrl* m_tab = nullptr;
  bool m_filterAdded = false;
  std::unique_ptr<QObject> m_dropFilter;  // MP3 files dropped on the custom page
};

}  // namespace qz4
