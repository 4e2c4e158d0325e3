#pragma once

#include <QColor>
#include <QFont>
#include <QString>
#include <QWidget>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <pugixml.hpp>

#include "kit/Event.h"
#include "kit/Layout.h"
#include "kit/Pos.h"
#include "kit/Style.h"

namespace qz4 {

class SApplication;
class SHostWnd;
class ISkin;

// Text drawing flags of the layouts' `textMode` (the usual DT_* values).
enum TextMode : unsigned {
  kTextLeft = 0x0,
  kTextCenter = 0x1,
  kTextRight = 0x2,
  kTextVCenter = 0x4,
  kTextBottom = 0x8,
  kTextWordBreak = 0x10,
  kTextSingleLine = 0x20,
  kTextEndEllipsis = 0x8000,
};

// Control states, which pick a skin frame.
enum WindowState : unsigned { kStateNormal = 0, kStateHover = 1, kStatePushed = 2, kStateChecked = 4 };

// The base of every control built from a layout: a widget that takes its attributes from
// the layout XML, places its children with the position notation, paints its skin and
// text, passes every text it shows through the translator, and raises events.
class SWindow : public QWidget {
 public:
  explicit SWindow(SApplication& app);
  ~SWindow() override;

  // The element name this control reports, and the names it answers to (its own and its
  // bases'). FindChildByName2 checks the expected element with IsClass.
  virtual const char* GetObjectClass() const { return "window"; }
  virtual bool IsClass(std::string_view element) const { return element == "window"; }

  SApplication& App() const { return *m_app; }
  SHostWnd* GetHost() const;

  const std::string& GetName() const { return m_name; }
  void SetName(std::string name) { m_name = std::move(name); }
  int GetID() const { return m_id; }
  void SetID(int id) { m_id = id; }

  // Attributes. ApplyAttributes sets each in order (later ones win); every resolved
  // attribute stays readable with GetAttribute, known or not.
  void ApplyAttributes(const AttrList& attrs);
  virtual bool SetAttribute(std::string_view name, std::string_view value);
  std::string GetAttribute(std::string_view name) const;

  // Element children of a layout node that a control reads itself (tab pages). True when
  // the child was taken; otherwise the builder makes a control of it.
  virtual bool OnXmlChild(const pugi::xml_node& /*child*/) { return false; }
  // The widget that holds this control's children (a scroll view's content).
  virtual SWindow* ChildContainer() { return this; }

  // Text. SetWindowText takes the source text; the control shows its translation in the
  // host's context, now and after every translator change.
  virtual void SetWindowText(const QString& text);
  QString GetWindowText() const { return m_text; }
  QString GetDisplayText() const;
  void SetToolTipText(const QString& tip);
  // The tip the pointer shows: the control's own, or else its whole text when the text is
  // cut with "…" (empty when it fits).
  QString ToolTipShown() const;
  bool IsTextCut() const;
  // Translates `text` in this window's host context.
  QString Tr(const QString& text) const;
  // Called for every control of a host when the translator changes.
  virtual void OnRetranslate();

  // Children by name or id, depth-first; null when none.
  SWindow* FindChildByName(std::string_view name) const;
  SWindow* FindChildByID(int id) const;
  // Also checks that the child is (or derives from) the expected element; null otherwise.
  template <class T>
  T* FindChildByName2(std::string_view name) const {
    SWindow* w = FindChildByName(name);
    if (!w || !w->IsClass(T::kElement)) return nullptr;
    return dynamic_cast<T*>(w);
  }
  template <class T>
  T* FindChildByID2(int id) const {
    SWindow* w = FindChildByID(id);
    if (!w || !w->IsClass(T::kElement)) return nullptr;
    return dynamic_cast<T*>(w);
  }
  std::vector<SWindow*> Children() const;

  // Builds controls from an XML text at run time and appends them as the last children.
  // Returns the first created control, or null when the text does not parse.
  // `layoutNow` false leaves the layout to the caller, who builds a series and then calls
  // Relayout once: laying out after each of n children costs n times as much.
  SWindow* CreateChildren(std::string_view xml, bool layoutNow = true);
  void DestroyAllChildren();

  // Layout (the engine is in Layout.h).
  const LayoutParams& Layout() const { return m_layoutParams; }
  void SetPos(const PosSpec& pos) { m_layoutParams.pos = pos; }
  const PosSpec& GetPos() const { return m_layoutParams.pos; }
  int SizeWidth() const { return m_layoutParams.width; }
  int SizeHeight() const { return m_layoutParams.height; }
  void SetSizeValues(int width, int height);
  float Weight() const { return m_layoutParams.weight; }
  LayoutKind GetLayoutKind() const { return m_layoutParams.layout; }
  // The size this control wants when it fits its content, `widthHint` being the room there
  // is (or -1).
  virtual QSize MeasureContent(int widthHint) const;
  // Places the children inside the client area; runs after every size change.
  virtual void LayoutChildren();
  // Re-runs the layout of the parent (this control's size may follow its content).
  void RequestLayout();
  // Lays out this control's children and then its parent's.
  void Relayout() { RequestLayout(), LayoutChildren(); }
  // The area the children are placed in: the rectangle less margin and padding.
  QRect ChildArea() const;

  // Painting.
  const ISkin* Skin() const { return m_skin; }
  void SetSkin(const ISkin* skin);
  int Alpha() const { return m_alpha; }
  unsigned State() const { return m_state; }
  // Ends the hover look as the pointer leaving would: a menu, a dialog or another window took
  // the pointer, and Qt sends no leave for that.
  void ClearHover();
  bool IsChecked() const { return (m_state & kStateChecked) != 0; }
  // The skin frame for the current state: 0 normal, 1 hover, 2 pushed, 3 disabled.
  virtual int SkinFrame() const;
  QFont TextFont() const;
  QColor TextColor() const;
  QMargins Inset() const { return m_inset; }
  unsigned GetTextMode() const { return m_textMode; }
  // False when the layout asked for no focus rectangle (`drawFocusRect` 0).
  bool DrawsFocusRect() const { return m_drawFocusRect; }

  // Events: subscribers of this control come first; what they leave unhandled goes to the
  // host. Returns true when someone handled it.
  using EventHandler = std::function<bool(EventArgs&)>;
  void SubscribeEvent(int eventId, EventHandler handler);
  bool FireEvent(EventArgs& e);

 protected:
  void paintEvent(QPaintEvent* e) override;
  void resizeEvent(QResizeEvent* e) override;
  bool event(QEvent* e) override;
  void enterEvent(QEnterEvent* e) override;
  void leaveEvent(QEvent* e) override;
  void contextMenuEvent(QContextMenuEvent* e) override;
  void changeEvent(QEvent* e) override;

  virtual void DrawBackground(QPainter& p);
  virtual void DrawText(QPainter& p, const QRect& rect);
  void SetStateBits(unsigned bits, bool on);
  void LayoutChildrenIn(const QRect& area);
  virtual QSize MeasureText(int widthHint) const;

  // Children state.
  const ISkin* m_skin = nullptr;
  const ISkin* m_focusSkin = nullptr;

 private:
  SApplication* m_app;
  std::string m_name;
  int m_id = 0;
  AttrList m_attrs;
  QString m_text;
  QString m_tip;

  LayoutParams m_layoutParams;
  QSize m_laidOut{-1, -1};  // size at the last layout of the children
  QMargins m_inset;
  int m_maxWidth = -1;

  QColor m_bkColor;
  QColor m_borderColor;
  QColor m_textColor[4];  // normal, hover, pushed, disabled; invalid = take the normal one
  FontSpec m_font;
  unsigned m_textMode = kTextLeft | kTextVCenter | kTextSingleLine;
  bool m_dotted = false;
  int m_alpha = 255;
  unsigned m_state = kStateNormal;
  bool m_drawFocusRect = true;
  bool m_destroying = false;  // DestroyAllChildren let go of it

  // The last text measurement and all it depended on: a layout measures each text several
  // times, and shaping the text is the costly part of it.
  struct TextMeasure {
    QString text;
    QFont font;
    int limit = -1;  // wrapping width, -1 for a single line
    QSize size;
  };
  mutable std::optional<TextMeasure> m_measured;

  std::vector<std::pair<int, EventHandler>> m_handlers;
};

// The controls among an object's direct children, and every control below `root`.
std::vector<SWindow*> DirectSWindows(const QObject* parent);
void ForEachSWindow(SWindow* root, const std::function<void(SWindow*)>& fn);

}  // namespace qz4
