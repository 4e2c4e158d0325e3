/*
 * Builds the mood panel's pages of effect buttons from XML snippets and keeps them in step with
 * the stored effects, the hotkeys and the playing clip. SetUp finds the controls, reads the grid
 * from the layout and builds pages at once or when first shown; TearDown undoes the registrations.
 * Events, menu commands, keys and timer ticks then arrive through the On... methods, which drive
 * the player or start an edit flow. Those flows change the settings first and then call back here,
 * so the page updates read the list as it is after the change.
 */
#include "effects/panel/UIEventHandler.h"

#include <QApplication>
#include <QDropEvent>
#include <QFile>
#include <QMimeData>
#include <QPointer>
#include <QTimer>
#include <QUrl>
#include <QWindow>
#include <algorithm>
#include <charconv>
#include <cstring>

#include <pugixml.hpp>

#include "HidDevice/DeviceManager.h"
#include "HidDevice/ParameterController.h"
#include "base/Log.h"
#include "base/Text.h"
#include "base/Tick.h"
#include "base/VirtualKeys.h"
#include "effects/EffectPlayer.h"
#include "effects/panel/MoodPanelHost.h"
#include "effects/panel/PanelDialogs.h"
#include "kit/Controls.h"
#include "kit/Event.h"
#include "kit/HostWnd.h"
#include "kit/LayoutBuilder.h"
#include "kit/Menu.h"
#include "kit/MessageBox.h"
#include "kit/Progress.h"
#include "kit/Res.h"
#include "kit/ScrollView.h"
#include "kit/TabCtrl.h"
#include "shell/settings/SettingsStore.h"
#include "ui/Qz4Button.h"
#include "ui/SendWindow.h"
#include "ui/TipWnd.h"

namespace qz4 {

namespace {

constexpr std::size_t kMaxClassName = 63;
// From this many cells on, a page ends with a spacer; BuildPage and AddTail both apply the limit.
constexpr std::size_t kSpacerThreshold = 24;
constexpr const char* kSpacerXml = "<window pos=\"0,[0\" size=\"-2,20\"></window>";

// Reads like the C library's atoi: blanks, a sign, digits; anything else ends it.
int ReadInt(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size() && (s[i] == ' ' || s[i] == '\t' || s[i] == '\n' || s[i] == '\r' || s[i] == '\f' || s[i] == '\v'))
    ++i;
  bool negative = false;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
  long long v = 0;
  for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i) {
    v = v * 10 + (s[i] - '0');
    // Resetting on each further digit also keeps the long long from overflowing. "3000000000"
    // reaches 0x80000000 and is clamped to 2147483647 below, while "-3000000000" becomes exactly
    // -2147483648.
    if (v > 0x7FFFFFFFLL) v = 0x80000000LL;  // saturate instead of wrapping
  }
  if (negative) v = -v;
  return static_cast<int>(std::clamp<long long>(v, INT32_MIN, INT32_MAX));
}

// XML text content: the five markup characters as entities.
void AppendEscaped(std::string& out, std::u16string_view text) {
  // Going byte by byte is enough: the five characters are ASCII, and no byte of a multi-byte UTF-8
  // sequence has an ASCII value.
  for (char c : ToUtf8(text)) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&apos;";
        break;
      default:
        out += c;
    }
  }
}

void AppendPos(std::string& out, bool rowStart, const GridLayout& grid) {
  out += "pos=\"" + PosValue(rowStart, grid) + '"';
}

// A button that is not a CQz4Button, or a null one, is passed over by the cast.
void SetMark(SWindow* button, bool on) {
  if (auto* effectButton = dynamic_cast<CQz4Button*>(button)) effectButton->SetCurrentEffect(on ? 1 : 0);
}

// Takes MP3 files dropped on the custom page. The files are added once the drop has
// ended, so the program they came from is not held up by the naming dialogs.
class CDropFilter final : public QObject {
 public:
  CDropFilter(CUIEventHandler& panel, SHostWnd& host) : m_panel(panel), m_host(&host) {}

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    switch (event->type()) {
      case QEvent::DragEnter:
      case QEvent::DragMove: {
        // Qt's drag-enter and drag-move events both derive from QDropEvent, so one cast serves the
        // two cases.
        auto* drag = static_cast<QDropEvent*>(event);
        if (drag->mimeData() && !DroppedMp3Files(*drag->mimeData()).empty()) {
          drag->setDropAction(Qt::CopyAction);
          drag->accept();
        } else {
          // Refused drags are still reported as filtered, so the view's own drag handling does not
          // see them.
          drag->ignore();
        }
        return true;
      }
      case QEvent::Drop: {
        auto* drop = static_cast<QDropEvent*>(event);
        std::vector<std::string> files =
            drop->mimeData() ? DroppedMp3Files(*drop->mimeData()) : std::vector<std::string>{};
        if (files.empty()) {
          drop->ignore();
          return true;
        }
        drop->setDropAction(Qt::CopyAction);
        drop->accept();
        // The filter is the timer's context object: destroying it, as TearDown does, cancels the
        // call. The file list is moved into the lambda because the drop's mime data is not
        // available after the event.
        QTimer::singleShot(0, this, [this, files = std::move(files)] {
          if (m_host) m_panel.AddCustomEffectFiles(files);
        });
        return true;
      }
      default:
        return QObject::eventFilter(watched, event);
    }
  }

 private:
  CUIEventHandler& m_panel;  // owned by the host, as this filter is
  QPointer<SHostWnd> m_host;
};

}  // namespace

// Goes by the address and the ending alone, so "A.MP3" passes and so would a folder called
// "x.mp3". AddCustomEffectFile checks later that the path is a regular file.
std::vector<std::string> DroppedMp3Files(const QMimeData& data) {
  std::vector<std::string> files;
  for (const QUrl& url : data.urls()) {
    if (!url.isLocalFile()) continue;
    const QString path = url.toLocalFile();
    if (path.endsWith(QStringLiteral(".mp3"), Qt::CaseInsensitive))
      files.push_back(QFile::encodeName(path).toStdString());
  }
  return files;
}

// With left 10, gap 5 and rowOffset 8, the first cell of a row gets " 10,[8" and the others get
// "[5,{0". Cells are placed after the one before them, so the order of the children in the view
// matters, and a cell that changes its place in the row needs a new value.
std::string PosValue(bool rowStart, const GridLayout& grid) {
  std::string pos(1, rowStart ? ' ' : '[');
  pos += std::to_string(rowStart ? grid.left : grid.gap);
  pos += ',';
  pos += rowStart ? '[' : '{';
  pos += std::to_string(rowStart ? grid.rowOffset : 0);
  return pos;
}

// Splits at '@': "10@0@4@5@8@a@b@c@d" gives left 10, perRow 4, gap 5, rowOffset 8 and the classes
// a to d. Five to eight fields set the numbers only, and fewer than five leave the whole grid at
// its defaults, which is also what an empty value does.
GridLayout ParseGridLayout(std::string_view value) {
  GridLayout grid;
  std::vector<std::string_view> fields;
  for (std::size_t start = 0;;) {
    const std::size_t at = value.find('@', start);
    fields.push_back(value.substr(start, at == std::string_view::npos ? std::string_view::npos : at - start));
    // Tested after the push, so the text behind the last '@' is a field too, even when it is
    // empty.
    if (at == std::string_view::npos) break;
    start = at + 1;
  }
  if (fields.size() > 4) {
    grid.left = ReadInt(fields[0]);
    grid.unused = ReadInt(fields[1]);
    grid.perRow = ReadInt(fields[2]);
    grid.gap = ReadInt(fields[3]);
    grid.rowOffset = ReadInt(fields[4]);
  }
  if (fields.size() > 8)
    for (int i = 0; i < 4; ++i) grid.classes[i] = std::string(fields[5 + i].substr(0, kMaxClassName));
  return grid;
}

// The shape of the cell is relied on elsewhere: CellOf takes the button's parent as the cell, and
// RefreshCaption writes the hotkey text into the button's siblings. Another element beside the
// button would receive that text as well.
std::string EffectCellXml(bool rowStart, const GridLayout& grid, int id, std::u16string_view name,
                          std::u16string_view hotkeyText) {
  std::string xml = "<window ";
  AppendPos(xml, rowStart, grid);
  xml += " layout=\"vbox\" gravity=\"center\"><qz4button id=\"" + std::to_string(id) + "\" class=\"";
  AppendEscaped(xml, ToUtf16(grid.classes[2]));
  xml += "\" dotted=\"1\">";
  // Effect names can come from the user, so a name like "A&B" has to be escaped or the cell would
  // not parse.
  AppendEscaped(xml, name);
  // The caption takes its look (a light text on the dark panel) from the layout's caption class.
  xml += "</qz4button><text class=\"";
  AppendEscaped(xml, ToUtf16(grid.classes[3]));
  xml += "\" extend_top=\"-6\" align=\"center\" size=\"-2,-1\">";
  AppendEscaped(xml, hotkeyText);
  xml += "</text></window>";
  return xml;
}

// Wrapped in a window just like an effect cell, so CellOf and DropCell work on the add button too.
// It has no caption.
std::string AddButtonXml(bool rowStart, const GridLayout& grid) {
  std::string xml = "<window ";
  AppendPos(xml, rowStart, grid);
  xml += " layout=\"vbox\" gravity=\"center\"><qz4button id=\"" + std::to_string(kAddButtonId) + "\" class=\"";
  AppendEscaped(xml, ToUtf16(grid.classes[2]));
  xml += "\" font=\"size:20,bold=1\">+</qz4button></window>";
  return xml;
}

// The name limit is read once, from the language in use at construction.
CUIEventHandler::CUIEventHandler(IMoodPanelHost& app, std::string layoutName)
    : m_app(app), m_layoutName(std::move(layoutName)), m_nameLengthLimit(TraitsOf(app.CurrentLanguage()).nameLimit) {}

// Covers a panel destroyed without TearDown; after TearDown the flag is false and nothing is
// removed twice.
CUIEventHandler::~CUIEventHandler() {
  if (m_filterAdded) m_app.Kit().RemoveKeyDownFilter(this);
}

// The grid must be loaded before the first BuildPage, which places its cells by it. Without a
// "moodwnd" area only the volume slider is set, and neither the key filter nor the hotkeys are
// registered.
void CUIEventHandler::SetUp(SHostWnd& host, Pages pages) {
  m_host = &host;
  m_moodArea = host.FindChildByName("moodwnd");
  if (m_moodArea) {
    m_tab = m_moodArea->FindChildByName2<STabCtrl>("moodwndtab");
    LoadGridLayout();
    // Without a tab control page 0 counts as the one shown.
    const int shown = m_tab ? m_tab->GetCurSel() : 0;
    for (int page = 0; page < 6; ++page)
      if (pages == Pages::kNow || page == shown) BuildPage(page);
    if (pages == Pages::kLater) {
      // A hidden page is built when it first shows (or a flow changes it): the window
      // answers sooner, and pages never opened (a custom page may hold a thousand effects)
      // cost no memory.
      if (m_tab)
        m_tab->SubscribeEvent(EventTabSelChanged::kEventId, [this](EventArgs& e) {
          const int page = static_cast<EventTabSelChanged&>(e).newSel;
          // The m_built test keeps a page from being rebuilt at each visit.
          if (page >= 0 && page < 6 && !m_built[static_cast<std::size_t>(page)]) BuildPage(page);
          return false;
        });
    }
    for (const EffectPage& page : EffectPages())
      if (page.firstId == kFirstCustomId)
        if (auto* view = m_moodArea->FindChildByName2<SScrollView>(page.scrollView)) {
          // The filter sits on the scroll view and not on its cells, so it works before the page
          // is built and stays through a rebuild.
          m_dropFilter = std::make_unique<CDropFilter>(*this, host);
          view->setAcceptDrops(true);
          view->installEventFilter(m_dropFilter.get());
        }

    m_progress = host.FindChildByName2<SProgress>("progress_mood_play");
    CEffectPlayer& player = m_app.Player();
    if (m_progress && player.ClipLength() != 0) {
      // A clip still playing from before a restart of the window.
      const std::uint32_t elapsed = TickCount() - player.ClipStartTick();
      if (elapsed < player.ClipLength()) {
        m_progress->SetRange(0, static_cast<int>(player.ClipLength()));
        m_progress->SetValue(static_cast<int>(elapsed));
        host.SetTimer(kTimerPlayProgress, kPlayProgressMs);
      } else {
        m_progress->SetValue(0);
      }
    }
    const bool hotkeysOn = m_app.Settings().HotkeysEnabled();
    if (auto* check = host.FindChildByName2<SCheckBox>("chk_enable_hotkey")) check->SetCheck(hotkeysOn);
    m_app.Kit().AddKeyDownFilter(this);
    m_filterAdded = true;
    if (hotkeysOn) m_app.RegisterAllHotkeys();
  }
  if (auto* slider = host.FindChildByName2<SSliderBar>("slider_mood_volume")) slider->SetValue(m_app.Player().Volume());
}

// Mirrors the registrations made in SetUp, under the same condition that the mood area was found.
void CUIEventHandler::TearDown() {
  if (m_moodArea && m_host) {
    m_app.Kit().RemoveKeyDownFilter(this);
    m_filterAdded = false;
    if (m_app.Settings().HotkeysEnabled()) m_app.UnregisterAllHotkeys();
  }
  m_dropFilter.reset();  // a drop still waiting goes with its window
  if (m_host)
    if (CTipHolder* tips = m_app.Tips()) tips->HideTip();
}

void CUIEventHandler::LoadGridLayout() {
  std::string type, name;
  SplitResId(m_layoutName, type, name);
  pugi::xml_document doc;
  if (!m_app.Kit().Res().LoadXml(type, name, doc)) {
    QZ4_LOG("cannot load %s for the grid layout", m_layoutName.c_str());
    return;
  }
  const pugi::xml_node host = LayoutHostNode(doc);
  const pugi::xml_node mood =
      host.find_node([](const pugi::xml_node& n) { return std::strcmp(n.attribute("name").value(), "moodwnd") == 0; });
  // pugixml gives an empty string for a missing node or attribute, so a layout without the value
  // ends in the default grid.
  m_grid = ParseGridLayout(mood.attribute("moodItemLayout").value());
}

// Forgets the id as well as the button. BuildPage and DropCell clear only the pointer, which
// leaves the mark pending for MarkIfBuilt.
void CUIEventHandler::ClearMark() {
  if (m_marked) SetMark(m_marked, false);
  m_marked = nullptr;
  m_markedId = 0;
}

// A set m_markedId with a null m_marked means that the effect's button is not built yet or was
// rebuilt. The call does nothing in other states, so it can follow any build.
void CUIEventHandler::MarkIfBuilt() {
  if (m_marked || m_markedId == 0 || !m_host) return;
  if (SWindow* button = m_host->FindChildByID(m_markedId); button && button->IsClass("button")) {
    SetMark(button, true);
    m_marked = button;
  }
}

// The index of the page in EffectPages(), or -1 when no page starts at the first custom id.
int CUIEventHandler::CustomPage() {
  const auto pages = EffectPages();
  for (std::size_t i = 0; i < pages.size(); ++i)
    if (pages[i].firstId == kFirstCustomId) return static_cast<int>(i);
  return -1;
}

SScrollView* CUIEventHandler::PageView(int page) const {
  const auto pages = EffectPages();
  if (!m_moodArea || page < 0 || page >= static_cast<int>(pages.size())) return nullptr;
  return m_moodArea->FindChildByName2<SScrollView>(pages[static_cast<std::size_t>(page)].scrollView);
}

// Null when the button's page is not built, which callers treat as nothing to update.
SWindow* CUIEventHandler::CellOf(int id) const {
  SWindow* button = m_host ? m_host->FindChildByID(id) : nullptr;
  return button ? dynamic_cast<SWindow*>(button->parentWidget()) : nullptr;
}

// Accepts null, so callers can pass the result of CellOf unchecked. A mark inside the cell is
// dropped first, because m_marked would otherwise point to a deleted button.
void CUIEventHandler::DropCell(SWindow* cell) {
  if (!cell) return;
  if (m_marked && cell->isAncestorOf(m_marked)) {
    SetMark(m_marked, false);
    m_marked = nullptr;
  }
  // Out of every lookup and layout now (the host window holds it outside its root);
  // deleted once the handler that asked has returned, or with the window.
  cell->hide();
  cell->setParent(m_host);
  cell->deleteLater();
}

// Appends the cell at the end of the view, so on the custom page the tail has to be dropped first.
// The caller lays the page out once it has added all it needs.
SWindow* CUIEventHandler::AddCell(SScrollView& view, bool rowStart, int id, const EffectRecord& record) {
  const std::string xml =
      EffectCellXml(rowStart, m_grid, id, FixedView(record.name), m_app.Settings().FormatHotkeyText(id));
  SWindow* item = view.CreateChildren(xml, false);
  if (!item) {
    QZ4_LOG("effect %d has no button: its cell does not parse", id);
    return nullptr;
  }
  if (SWindow* button = item->FindChildByID(id))
    button->SubscribeEvent(EventCtxMenu::kEventId, [this](EventArgs& e) { return OnEffectMenu(e); });
  return item;
}

// With four cells to a row, 8 cells put the add button at the start of a new row and 9 put it
// beside the last cell. A perRow of zero or less counts as 1, which avoids a remainder by zero.
void CUIEventHandler::AddTail(SScrollView& view, std::size_t cells) {
  const int perRow = m_grid.perRow > 0 ? m_grid.perRow : 1;
  view.CreateChildren(AddButtonXml(cells % static_cast<std::size_t>(perRow) == 0, m_grid), false);
  if (cells >= kSpacerThreshold) view.CreateChildren(kSpacerXml, false);
}

// The spacer has no id and is found only as the item after the add button's cell. It therefore
// goes first: once that cell has left the container, there is no position left to look from.
void CUIEventHandler::DropTail() {
  SWindow* add = CellOf(kAddButtonId);
  if (!add) return;
  // The spacer, when there is one, follows the add button's cell.
  if (SWindow* container = dynamic_cast<SWindow*>(add->parentWidget())) {
    const std::vector<SWindow*> items = container->Children();
    const auto at = std::find(items.begin(), items.end(), add);
    if (at != items.end() && at + 1 != items.end()) DropCell(*(at + 1));
  }
  DropCell(add);
}

// Replaces whatever the view holds, so it serves for the first build and for a full refresh alike.
// An unknown page or a missing view leaves m_built unset.
void CUIEventHandler::BuildPage(int page) {
  const auto pages = EffectPages();
  SScrollView* view = PageView(page);
  if (!view) return;
  const EffectPage& info = pages[static_cast<std::size_t>(page)];
  if (m_marked && view->isAncestorOf(m_marked)) {
    SetMark(m_marked, false);
    m_marked = nullptr;  // its button goes; the new one takes the mark below
  }
  view->DestroyAllChildren();

  // The custom page is the one whose catalogue entry lists no effects; its records come from the
  // settings.
  const bool custom = info.effects.empty();
  std::vector<EffectRecord> records;
  if (custom) {
    const auto list = m_app.Settings().CustomEffects();
    records.assign(list.begin(), list.end());
  } else {
    for (std::size_t i = 0; i < info.effects.size(); ++i) {
      EffectRecord r;
      LookupEffect(info.firstId + static_cast<int>(i), r);
      records.push_back(r);
    }
  }
  const std::size_t perRow = static_cast<std::size_t>(m_grid.perRow > 0 ? m_grid.perRow : 1);
  std::size_t built = 0;
  // The id follows the record's index, while the place in the grid follows the number of cells
  // really made. With four to a row and record 2 failing to parse, record 4 is still in the first
  // row and record 5 starts the second, so no hole appears.
  for (std::size_t i = 0; i < records.size(); ++i)
    if (AddCell(*view, built % perRow == 0, info.firstId + static_cast<int>(i), records[i])) ++built;
  if (custom)
    AddTail(*view, built);
  else if (records.size() >= kSpacerThreshold)
    view->CreateChildren(kSpacerXml, false);
  // One layout for the page: one after each cell made a page of n cells cost n².
  view->Relayout();
  m_built[static_cast<std::size_t>(page)] = true;
  MarkIfBuilt();
}

// Expects the settings to hold the new effect already, as the last of the list. A page not built
// yet is built whole and picks it up from there.
void CUIEventHandler::OnCustomEffectAdded() {
  const int page = CustomPage();
  if (page < 0 || !m_built[static_cast<std::size_t>(page)]) {
    if (page >= 0) BuildPage(page);
    return;
  }
  SScrollView* view = PageView(page);
  const auto list = m_app.Settings().CustomEffects();
  if (!view || list.empty()) return;
  // Only the new cell is made; the add button (and the spacer) move behind it.
  const std::size_t index = list.size() - 1;
  const std::size_t perRow = static_cast<std::size_t>(m_grid.perRow > 0 ? m_grid.perRow : 1);
  DropTail();
  // With nine effects and four to a row, the new one has index 8 and starts the third row; AddTail
  // then gets 9 and puts the add button beside it.
  AddCell(*view, index % perRow == 0, kFirstCustomId + static_cast<int>(index), list[index]);
  AddTail(*view, list.size());
  view->Relayout();
}

// Runs after the settings have dropped the effect, so `index` is its old place and the count below
// is already the shorter one.
void CUIEventHandler::OnCustomEffectRemoved(std::size_t index) {
  const int page = CustomPage();
  if (page < 0 || !m_built[static_cast<std::size_t>(page)]) return;  // built when it shows
  SScrollView* view = PageView(page);
  if (!view) return;
  // The cell goes; the later ones take the ids one lower (their hotkeys moved with them,
  // so their captions stay) and their places in the grid.
  DropCell(CellOf(kFirstCustomId + static_cast<int>(index)));
  const std::size_t count = m_app.Settings().CustomEffects().size();
  const std::size_t perRow = static_cast<std::size_t>(m_grid.perRow > 0 ? m_grid.perRow : 1);
  // The page holds its cells in order: one walk, not a search of the window per cell.
  const std::vector<SWindow*> items = view->Children();
  // If index 1 of five effects goes, count is 4 and the cells with offsets 2, 3 and 4 from the
  // first custom id take 1, 2 and 3. The order must ascend: each id has been freed by the step
  // before, whereas going down would put two buttons under one id and make the lookup ambiguous.
  for (std::size_t i = index; i < count; ++i) {
    const int oldId = kFirstCustomId + static_cast<int>(i) + 1;
    // The dropped cell has left the view, so item i should now hold the button with the old id i +
    // 1. The check confirms it, and the search by id covers a page where the positions differ,
    // such as after a cell that did not parse.
    SWindow* cell = i < items.size() && items[i]->FindChildByID(oldId) ? items[i] : CellOf(oldId);
    if (!cell) continue;
    if (SWindow* button = cell->FindChildByID(oldId)) button->SetID(oldId - 1);
    cell->SetAttribute("pos", PosValue(i % perRow == 0, m_grid));
  }
  // The tail is made anew because the add button may now start a row or stop doing so, and the
  // spacer may no longer be due.
  DropTail();
  AddTail(*view, count);
  view->Relayout();
}

// The name is read back from the settings, so the button shows what was stored and not what was
// typed.
void CUIEventHandler::OnCustomEffectRenamedAt(std::size_t index) {
  const auto list = m_app.Settings().CustomEffects();
  if (index >= list.size()) return;
  if (SWindow* button = m_host ? m_host->FindChildByID(kFirstCustomId + static_cast<int>(index)) : nullptr) {
    button->SetWindowText(QString::fromStdU16String(std::u16string(FixedView(list[index].name))));
    if (SWindow* cell = dynamic_cast<SWindow*>(button->parentWidget())) cell->Relayout();
  }
}

// Asks the settings for the text, so the hotkey must be changed there before this call. An effect
// on a page not yet built needs nothing: AddCell formats the caption when the page is made.
void CUIEventHandler::RefreshCaption(int id) {
  SWindow* button = m_host ? m_host->FindChildByID(id) : nullptr;
  SWindow* cell = button ? dynamic_cast<SWindow*>(button->parentWidget()) : nullptr;
  if (!cell) return;
  for (SWindow* sibling : cell->Children())
    if (sibling != button) sibling->SetWindowText(QString::fromStdU16String(m_app.Settings().FormatHotkeyText(id)));
  cell->Relayout();
}

void CUIEventHandler::BuildCurrentPage() {
  if (m_tab) BuildPage(m_tab->GetCurSel());
}

void CUIEventHandler::BuildCustomPage() {
  if (const int page = CustomPage(); page >= 0) BuildPage(page);
}

void CUIEventHandler::ForgetCurrentEffect() {
  m_current = EffectRecord{};
  ClearMark();
}

// m_current is a copy and is compared by name and source. If it kept the old name, deleting the
// effect later would not recognise it as the current one, and its playback would not be stopped.
void CUIEventHandler::OnCustomEffectRenamed(const EffectRecord& before, const EffectRecord& after) {
  if (FixedView(m_current.name) == FixedView(before.name) && FixedView(m_current.source) == FixedView(before.source))
    m_current = after;
}

bool CUIEventHandler::OnEffectMenu(EventArgs& e) {
  auto& menuEvent = static_cast<EventCtxMenu&>(e);
  const int id = e.idFrom;
  // Two ids with different lives: m_menuEffectId holds only while the menu is up and serves the
  // hotkey, rename and delete commands in OnCommand. m_lastMenuEffectId stays after the menu has
  // closed and names the effect for LoadEffectToDeviceKey.
  m_menuEffectId = id;
  m_lastMenuEffectId = id;
  if (IsEffectId(id) && m_host) {
    const QPoint screen = m_host->mapToGlobal(menuEvent.pt);
    EffectRecord record;
    LookupEffect(id, record, m_app.Settings().CustomEffects());
    SMenu menu(m_app.Kit());
    const bool hasHotkey = m_app.Settings().GetHotkey(id) != 0;
    if (menu.LoadMenu(hasHotkey ? "smenu:menu_mood_hotkey2" : "smenu:menu_mood_hotkey")) {
      if (record.kind != kEffectBuiltIn) {
        // The menu for an effect with a hotkey takes the two extra commands one place further
        // down. Built-in effects do not get them, as they cannot be renamed or deleted.
        const int at = hasHotkey ? 3 : 2;
        menu.InsertMenu(at, kCmdRename, QString::fromUtf16(u"重命名"));
        menu.InsertMenu(at + 1, kCmdDeleteFile, QString::fromUtf16(u"删除文件"));
      }
      menu.TrackPopupMenu(screen, m_host);
    } else {
      QZ4_LOG("effect menu missing");
    }
  }
  m_menuEffectId = 0;
  e.handled = true;
  return true;
}

// The old mark goes before the ids change, since m_marked is the only link to that button. A
// custom record's source is played as a file, a built-in one's as a resource.
bool CUIEventHandler::PlayEffectById(int id) {
  if (m_marked) SetMark(m_marked, false);
  EffectRecord record;
  LookupEffect(id, record, m_app.Settings().CustomEffects());
  CEffectPlayer& player = m_app.Player();
  const bool started = record.kind != kEffectBuiltIn ? player.PlayClipFile(FixedView(record.source))
                                                     : player.PlayClipResource(record.source);
  // This timer moves the progress bar and, when the clip has ended, lets OnTimer stop it and clear
  // the mark.
  if (started && m_host) m_host->SetTimer(kTimerPlayProgress, kPlayProgressMs);
  m_current = record;
  m_marked = nullptr;
  m_markedId = id;  // a page built later marks it then
  MarkIfBuilt();
  return started;
}

void CUIEventHandler::ShowMessage(std::u16string_view text, std::u16string_view caption, unsigned type) {
  m_app.Dialogs().ShowMessage(m_host, text, caption, type);
}

// The effect is the one whose menu was opened last, not the one playing.
void CUIEventHandler::LoadEffectToDeviceKey(int key) {
  if (!m_host) return;
  EffectRecord record;
  LookupEffect(m_lastMenuEffectId, record, m_app.Settings().CustomEffects());
  // The job checks the link and chooses the sample; every message goes through the dialogs.
  const ShowMessageFn show = [this](QWidget* owner, std::u16string_view text, std::u16string_view caption) {
    m_app.Dialogs().ShowMessage(owner, text, caption, kMbOk);
  };
  // The qz4:: prefix picks the free function; the bare name would find this method instead.
  qz4::LoadEffectToDeviceKey(m_app.Kit(), m_app.Kit().NotifyCenter(), m_app.DeviceManager(), m_app.Clips(), m_host,
                             record, static_cast<std::uint16_t>(key), show);
}

// Space stops playback, but only while the hotkey switch is on. Returning false leaves the key to
// others.
bool CUIEventHandler::OnKeyDown(std::uint32_t virtualKey) {
  if (virtualKey != vk::kSpace || !m_app.Settings().HotkeysEnabled()) return false;
  // Only keys meant for the main window: a dialog of its own takes its spaces.
  const QWidget* active = QApplication::activeWindow();
  if (QApplication::activeModalWidget() || (active && active != m_host)) return false;
  m_app.Player().StopPlayback();
  return true;
}

// Events from other windows of the program are turned away first, because the ids below have a
// meaning only within the panel's own window.
bool CUIEventHandler::OnEvent(EventArgs& e) {
  if (!m_host || !e.Sender() || e.Sender()->GetHost() != m_host) return false;
  const int id = e.idFrom;
  bool handled = false;
  if (e.GetID() == EventCmd::kEventId) {
    if (IsEffectId(id)) {
      PlayEffectById(id);
      handled = true;
    } else if (id == kIdStopButton) {
      m_app.Player().StopPlayback();
      handled = true;
    } else if (id == kAddButtonId) {
      AddCustomEffect();
      handled = true;
    }
  } else if (e.GetID() == EventStateChanged::kEventId) {
    auto& state = static_cast<EventStateChanged&>(e);
    if (id == kIdHotkeySwitch) {
      // A state change that leaves the check as it was is claimed but does nothing; acting on it
      // would save the switch and register the hotkeys again for no reason.
      if (state.CheckedChanged()) SetHotkeysEnabled(state.newChecked);
      handled = true;
    } else if (id == kIdRemoteSwitch) {
      // The outcome is not shown: the switch is a request to the card, nothing more.
      if (CDeviceManager* manager = m_app.DeviceManager(); manager && state.CheckedChanged())
        if (!CParameterController::SendRemoteSwitch(*manager, state.newChecked))
          QZ4_LOG("remote switch not acknowledged");
      handled = true;
    }
  } else if (e.GetID() == EventSliderPos::kEventId && id == kIdVolumeSlider) {
    m_app.Player().SetVolume(static_cast<EventSliderPos&>(e).value);
    handled = true;
  }
  if (handled) e.handled = true;
  return handled;
}

// The hotkey, rename and delete commands act on the effect of the open menu, so they have to
// arrive before OnEffectMenu resets m_menuEffectId to 0.
bool CUIEventHandler::OnCommand(int id) {
  switch (id) {
    case kCmdKeyA:
    case kCmdKeyB:
    case kCmdKeyC:
      // Gives the key numbers 1, 2 and 3, which needs the three command ids to be consecutive.
      LoadEffectToDeviceKey(id - kCmdKeyA + 1);
      return true;
    case kCmdSetHotkey:
      EditHotkey(m_menuEffectId);
      return true;
    case kCmdDeleteHotkey:
      DeleteHotkey(m_menuEffectId);
      return true;
    case kCmdRename:
      RenameCustomEffect(m_menuEffectId);
      return true;
    case kCmdDeleteFile:
      DeleteCustomEffect(m_menuEffectId);
      return true;
    default:
      return false;
  }
}

bool CUIEventHandler::OnTimer(int id) {
  if (!m_host) return false;
  if (id == kTimerEndTopMost) {
    // Runs once: the timer is killed at its first tick.
    m_host->KillTimer(kTimerEndTopMost);
    SetStaysOnTop(*m_host, false);
    return true;
  }
  if (id != kTimerPlayProgress || !m_progress) return false;
  CEffectPlayer& player = m_app.Player();
  const std::uint32_t length = player.ClipLength();
  const std::uint32_t elapsed = TickCount() - player.ClipStartTick();
  // For a clip of 5000 ms, a tick at 4900 shows 4900, the next one past the end fills the bar, and
  // the one after that empties it, stops the timer and clears the mark. A length of 0 goes
  // straight to the branches below.
  if (length != 0 && elapsed < length) {
    m_progress->SetRange(0, static_cast<int>(length));
    m_progress->SetValue(static_cast<int>(elapsed));
  } else if (m_progress->GetValue() != m_progress->GetMax()) {
    // Ended or stopped: a full bar for one tick.
    // The player's timing stays: the next tick sees the full bar and ends the run.
    m_progress->SetValue(m_progress->GetMax());
  } else {
    m_progress->SetValue(0);
    m_host->KillTimer(kTimerPlayProgress);
    ClearMark();
  }
  return true;
}

// A widget has no native handle until its window is created; until then the flag is set on the
// widget itself.
void SetStaysOnTop(QWidget& window, bool on) {
  // On the native window, so the change applies without hiding and showing it again.
  if (QWindow* handle = window.windowHandle())
    handle->setFlag(Qt::WindowStaysOnTopHint, on);
  else
    window.setWindowFlag(Qt::WindowStaysOnTopHint, on);
}

}  // namespace qz4
