#include "kit/App.h"

#include <QApplication>
#include <QBuffer>
#include <QCoreApplication>
#include <QEventLoop>
#include <QImageReader>
#include <QKeyEvent>
#include <QLibraryInfo>
#include <QLocale>
#include <QPainter>
#include <QTranslator>
#include <algorithm>
#include <cstdlib>

#include "base/Log.h"
#include "kit/Attr.h"
#include "kit/HostWnd.h"
#include "kit/KeyCodes.h"
#include "kit/LayoutBuilder.h"
#include "kit/NotifyCenter.h"
#include "kit/Skin.h"

namespace qz4 {

namespace {

// Hands key presses of the whole program to the key filters before any widget.
class CKeyFilter : public QObject {
 public:
  explicit CKeyFilter(SApplication& app) : m_app(app) {}

 protected:
  bool eventFilter(QObject* watched, QEvent* e) override {
    // A key press reaches the filters once. Presses from the window system arrive at the
    // top-level window first (and are then passed on to the focus widget, spontaneous
    // again); presses sent by the program go straight to a widget and, unhandled, travel
    // up to its parents, so they count only at the focus widget (or at the receiver when
    // nothing has the focus, before they travel).
    if (e->type() == QEvent::KeyPress) {
      bool first = false;
      if (watched->isWindowType()) {
        first = e->spontaneous();
      } else if (watched->isWidgetType() && !e->spontaneous()) {
        QWidget* focus = QApplication::focusWidget();
        first = focus ? watched == focus : m_lastSynthetic != e;
        m_lastSynthetic = e;
      }
      if (first) {
        auto* k = static_cast<QKeyEvent*>(e);
        const std::uint32_t vk = QtKeyToVk(k->key(), (k->modifiers() & Qt::KeypadModifier) != 0);
        if (vk != 0 && m_app.FilterKeyDown(vk)) return true;
      }
    }
    return QObject::eventFilter(watched, e);
  }

 private:
  SApplication& m_app;
  const QEvent* m_lastSynthetic = nullptr;  // compared only, never followed
};

// The toolkit's own skins, drawn here rather than shipped as pictures.
std::unique_ptr<ISkin> MakeSystemButtonSkin() {
  QImage img(4 * 24, 24, QImage::Format_ARGB32_Premultiplied);
  img.fill(Qt::transparent);
  QPainter p(&img);
  p.setRenderHint(QPainter::Antialiasing);
  const QColor fills[4] = {QColor(0xf4, 0xf7, 0xfb), QColor(0xe3, 0xee, 0xfa), QColor(0xc9, 0xdc, 0xf2),
                           QColor(0xee, 0xee, 0xee)};
  for (int i = 0; i < 4; ++i) {
    p.setPen(QColor(0x9f, 0xb6, 0xd0));
    p.setBrush(fills[i]);
    p.drawRoundedRect(QRectF(i * 24 + 0.5, 0.5, 23, 23), 4, 4);
  }
  p.end();
  return std::make_unique<CSkinImgFrame>(std::move(img), 4, QMargins(6, 6, 6, 6));
}

}  // namespace

SApplication::SApplication(std::string hostClassName) : m_hostClassName(std::move(hostClassName)) {
  RegisterKitControls(m_registry);
  m_skins.Add("_skin.sys.btn.normal", MakeSystemButtonSkin());
  // On X11 the application name is the class part of every window's WM_CLASS.
  if (QCoreApplication::instance()) QCoreApplication::setApplicationName(QString::fromStdString(m_hostClassName));
  m_keyFilter = std::make_unique<CKeyFilter>(*this);
  if (QCoreApplication::instance()) QCoreApplication::instance()->installEventFilter(m_keyFilter.get());
  m_notify = std::make_unique<SNotifyCenter>();
}

SApplication::~SApplication() {
  if (QCoreApplication::instance()) QCoreApplication::instance()->removeEventFilter(m_keyFilter.get());
  if (m_qtTranslator) QCoreApplication::removeTranslator(m_qtTranslator.get());
}

const ISkin* SApplication::FindSkin(std::string_view name) const { return m_skins.Find(name); }

bool SApplication::LoadDefinitions(std::string_view id) {
  std::string type, name;
  SplitResId(id, type, name, "UIDEF");
  pugi::xml_document doc;
  if (!m_res.LoadXml(type, name, doc)) return false;
  const pugi::xml_node root = doc.document_element();
  auto loadXml = [this](std::string_view src, pugi::xml_document& out) {
    std::string t, n;
    SplitResId(src, t, n, "VALUES");
    return m_res.LoadXml(t, n, out);
  };
  m_styles.LoadDefinitions(root, loadXml);
  for (pugi::xml_node skin : root.children("skin")) {
    if (auto src = skin.attribute("src")) {
      pugi::xml_document table;
      if (loadXml(src.value(), table)) m_skins.LoadTable(table.document_element(), m_res);
    } else {
      m_skins.LoadTable(skin, m_res);
    }
  }
  return true;
}

void SApplication::RegisterNamedId(std::string name, int id) { m_namedIds[std::move(name)] = id; }

int SApplication::NamedId(std::string_view name) const {
  const auto it = m_namedIds.find(name);
  return it == m_namedIds.end() ? 0 : it->second;
}

bool SApplication::LoadTranslator(std::string_view name) {
  pugi::xml_document doc;
  if (!m_res.LoadXml("translator", name, doc)) return false;
  auto translator = std::make_unique<CTranslator>();
  if (!translator->Load(doc.child("language"))) {
    QZ4_LOG("translator %.*s has no language element", static_cast<int>(name.size()), name.data());
    return false;
  }
  InstallTranslator(std::move(translator));
  InstallQtTranslation(name);
  return true;
}

void SApplication::InstallQtTranslation(std::string_view name) {
  // Qt's own texts (the file dialog's buttons, the file types) follow the chosen language,
  // not the locale the program runs under.
  const bool chinese = name == "cn";
  QLocale::setDefault(chinese ? QLocale(QLocale::Chinese, QLocale::China) : QLocale(QLocale::English));
  if (m_qtTranslator) {
    QCoreApplication::removeTranslator(m_qtTranslator.get());
    m_qtTranslator.reset();
  }
  auto qt = std::make_unique<QTranslator>();
  const QString folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
  const QString file = chinese ? QStringLiteral("qtbase_zh_CN") : QStringLiteral("qtbase_en");
  if (!qt->load(file, folder)) {
    QZ4_LOG("Qt's translation %s is missing in %s", qPrintable(file), qPrintable(folder));
    return;
  }
  if (qt->isEmpty()) return;  // Qt's English: its texts as written
  if (!QCoreApplication::installTranslator(qt.get())) {
    QZ4_LOG("Qt's translation %s was not installed", qPrintable(file));
    return;
  }
  m_qtTranslator = std::move(qt);
}

void SApplication::InstallTranslator(std::unique_ptr<CTranslator> translator) {
  m_translator = std::move(translator);
  for (SHostWnd* host : m_hosts) host->Retranslate();
}

QString SApplication::Tr(const QString& context, const QString& text) const {
  return m_translator ? m_translator->Tr(context, text) : text;
}

bool SApplication::LoadMessageBoxTemplate(std::string_view id) {
  std::string type, name;
  SplitResId(id, type, name);
  pugi::xml_document doc;
  if (!m_res.LoadXml(type, name, doc)) return false;
  const pugi::xml_node host = LayoutHostNode(doc);
  if (!host) return false;
  m_msgBoxTemplate.reset();
  m_msgBoxTemplate.append_copy(host);
  return true;
}

pugi::xml_node SApplication::MessageBoxTemplate() const { return m_msgBoxTemplate.document_element(); }

QIcon SApplication::LoadIcon(std::string_view iconName, int largest) const {
  std::string base(iconName);
  int wanted = 0;
  if (const auto colon = base.find(':'); colon != std::string::npos) {
    wanted = ToInt(std::string_view(base).substr(colon + 1), 0);
    base.resize(colon);
  }
  // The icon is a set of pictures "NAME_<size>", or one file that may hold several. The
  // set's pictures are sized from their headers and decoded only when taken.
  std::vector<CSkinImage> pictures;
  for (int size : {16, 24, 32, 48, 64, 256}) {
    const std::string name = base + "_" + std::to_string(size);
    if (auto bytes = m_res.Load("ICON", name))
      if (auto image = CSkinImage::FromData(std::move(*bytes), "ICON:" + name)) pictures.push_back(std::move(*image));
  }
  if (auto bytes = m_res.Load("ICON", base)) {
    QBuffer buffer;
    buffer.setData(*bytes);
    QImageReader reader(&buffer);
    TellImageFormat(reader, *bytes);
    for (int i = 0; i < std::max(1, reader.imageCount()); ++i) {
      QImage img = reader.read();
      if (!img.isNull()) pictures.emplace_back(std::move(img));
      if (!reader.jumpToNextImage()) break;
    }
  }
  if (largest > 0) {
    // Past the largest size asked for, but never all of them: a set of big pictures only
    // keeps its smallest.
    const auto smallest = std::min_element(pictures.begin(), pictures.end(),
                                           [](const auto& a, const auto& b) { return a.width() < b.width(); });
    const int keepUpTo = smallest == pictures.end() ? largest : std::max(largest, smallest->width());
    std::erase_if(pictures, [keepUpTo](const CSkinImage& p) { return p.width() > keepUpTo; });
  }
  QIcon icon;
  if (wanted > 0 && !pictures.empty()) {
    // One size is asked for (the tray's): only the picture closest to it.
    const auto best = std::min_element(pictures.begin(), pictures.end(), [wanted](const auto& a, const auto& b) {
      return std::abs(a.width() - wanted) < std::abs(b.width() - wanted);
    });
    if (!best->Pixels().isNull()) {
      icon.addPixmap(QPixmap::fromImage(best->Pixels()));
      return icon;
    }
  }
  for (const CSkinImage& picture : pictures)
    if (!picture.Pixels().isNull()) icon.addPixmap(QPixmap::fromImage(picture.Pixels()));
  return icon;
}

void SApplication::AddKeyDownFilter(IKeyDownFilter* filter) {
  if (filter && std::find(m_filters.begin(), m_filters.end(), filter) == m_filters.end()) m_filters.push_back(filter);
}

void SApplication::RemoveKeyDownFilter(IKeyDownFilter* filter) { std::erase(m_filters, filter); }

bool SApplication::FilterKeyDown(std::uint32_t virtualKey) {
  // A copy: a filter may remove itself.
  const auto filters = m_filters;
  for (IKeyDownFilter* f : filters)
    if (f->OnKeyDown(virtualKey)) return true;
  return false;
}

void SApplication::AddHost(SHostWnd* host) { m_hosts.push_back(host); }
void SApplication::RemoveHost(SHostWnd* host) { std::erase(m_hosts, host); }

int SApplication::Run(SHostWnd& host) {
  if (host.IsDestroyed()) return host.EndCode();
  QEventLoop loop;
  host.AddLoop(&loop);
  loop.exec();
  host.RemoveLoop(&loop);
  return host.EndCode();
}

}  // namespace qz4
