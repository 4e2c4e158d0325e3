/*
 * Registers hotkeys with the desktop portal over D-Bus, and can hand them to another backend when
 * the portal lacks global shortcuts. Register and Unregister only edit a set of wanted hotkeys; a
 * queued Sync then closes the old session, creates a new one and binds the whole set in it. Each
 * of those two portal requests is answered later by a Response signal, and m_step allows one
 * exchange at a time while m_dirty remembers changes made meanwhile. A wrapper class below keeps
 * its own copy of the registrations, so that it can replay them into the fallback.
 */
#include "platform/hotkeys/PortalHotkeys.h"

#include <unistd.h>
#include <QDBusArgument>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QList>

#include "base/Log.h"
#include "platform/hotkeys/KeyMap.h"

namespace qz4 {
namespace {

const QString kService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString kPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString kShortcuts = QStringLiteral("org.freedesktop.portal.GlobalShortcuts");
const QString kRequest = QStringLiteral("org.freedesktop.portal.Request");
const QString kSession = QStringLiteral("org.freedesktop.portal.Session");

// One shortcut of BindShortcuts: its id and its properties, "a(sa{sv})" as a list.
struct PortalShortcut {
  // The id travels as decimal text and comes back in the Activated signal, where OnActivated
  // parses it.
  QString id;
  QVariantMap info;
};

// The order and types of the fields form the D-Bus signature, so they must match the reading
// operator below.
QDBusArgument& operator<<(QDBusArgument& arg, const PortalShortcut& s) {
  arg.beginStructure();
  arg << s.id << s.info;
  arg.endStructure();
  return arg;
}

// Qt needs the reading direction too before it can register the type, even though this code only
// sends shortcuts.
const QDBusArgument& operator>>(const QDBusArgument& arg, PortalShortcut& s) {
  arg.beginStructure();
  arg >> s.id >> s.info;
  arg.endStructure();
  return arg;
}

// Handles come as object paths from some portals and as strings from others.
QString PathText(const QVariant& v) {
  // The exact type is tested, not just convertibility, so a plain string takes the toString way
  // below. An invalid value ends as an empty string, which callers treat as no handle.
  if (v.canConvert<QDBusObjectPath>() && v.metaType() == QMetaType::fromType<QDBusObjectPath>())
    return v.value<QDBusObjectPath>().path();
  return v.toString();
}

}  // namespace
}  // namespace qz4

// The macro specializes a template of Qt's at global scope, which is why the namespace is closed
// around it.
Q_DECLARE_METATYPE(qz4::PortalShortcut)

namespace qz4 {

// Returns before the portal has answered: availability is settled later by OnVersion or
// OnVersionError. Only a missing bus is reported from inside the constructor, so onUnavailable may
// run before the caller holds the object.
CPortalHotkeys::CPortalHotkeys(QDBusConnection bus, std::function<void()> onUnavailable)
    : m_bus(std::move(bus)), m_onUnavailable(std::move(onUnavailable)) {
  // Both the struct and its list must be registered before Bind puts them into a message, or Qt
  // cannot marshal them.
  qDBusRegisterMetaType<PortalShortcut>();
  qDBusRegisterMetaType<QList<PortalShortcut>>();
  if (!m_bus.isConnected()) {
    Unavailable("there is no session bus");
    return;
  }
  if (!m_bus.connect(kService, kPath, kShortcuts, QStringLiteral("Activated"), this, SLOT(OnActivated(QDBusMessage))))
    QZ4_LOG("hotkeys: cannot listen to the portal's activations");
  QDBusMessage get = QDBusMessage::createMethodCall(kService, kPath, QStringLiteral("org.freedesktop.DBus.Properties"),
                                                    QStringLiteral("Get"));
  // Reading the version property shows whether the portal offers this interface at all; the call
  // does not block.
  get << kShortcuts << QStringLiteral("version");
  m_bus.callWithCallback(get, this, SLOT(OnVersion(QDBusMessage)), SLOT(OnVersionError(QDBusError)));
}

CPortalHotkeys::~CPortalHotkeys() {
  StopListening();
  CloseSession();
}

// Acts once, so the callback cannot run twice. With a callback the reason is only a debug line,
// because another backend may still provide hotkeys.
void CPortalHotkeys::Unavailable(const char* why) {
  if (m_availability == Availability::kNo) return;
  m_availability = Availability::kNo;
  if (m_onUnavailable) {
    QZ4_LOG_DEBUG("hotkeys: %s", why);
    m_onUnavailable();
    return;
  }
  QZ4_LOG_INFO("hotkeys are unavailable: %s; bind \"qz4ctl play ID\" in the desktop's shortcut settings instead", why);
}

void CPortalHotkeys::OnVersion(const QDBusMessage& reply) {
  // A reply without arguments or with another type falls through these conversions to an invalid
  // value, which reads as version 0 and counts as unavailable.
  const QVariant value = reply.arguments().value(0).value<QDBusVariant>().variant();
  if (value.toUInt() < 1) {
    Unavailable("the desktop portal has no global shortcuts");
    return;
  }
  m_availability = Availability::kYes;
  // Hotkeys registered while the version was still unknown have waited in m_wanted until now.
  if (!m_wanted.empty()) ScheduleSync();
}

void CPortalHotkeys::OnVersionError(const QDBusError& error) {
  QZ4_LOG_DEBUG("hotkeys: portal version: %s", qPrintable(error.message()));
  Unavailable("the desktop portal has no global shortcuts");
}

// kPending means that the wish is stored and the desktop decides later. This also holds before the
// version is known.
HotkeyResult CPortalHotkeys::Register(int id, PackedHotkey hotkey, std::u16string_view description) {
  if (hotkey == 0 || m_availability == Availability::kNo) return HotkeyResult::kFailed;
  Wanted w;
  w.hotkey = hotkey;
  w.description = description.empty()
                      ? QStringLiteral("Effect %1").arg(id)
                      : QString::fromUtf16(description.data(), static_cast<qsizetype>(description.size()));
  // An id that is already wanted gets its new hotkey and description, and the next session carries
  // them.
  m_wanted[id] = std::move(w);
  ScheduleSync();
  return HotkeyResult::kPending;
}

void CPortalHotkeys::Unregister(int id) {
  if (m_wanted.erase(id)) ScheduleSync();
}

void CPortalHotkeys::ScheduleSync() {
  // A RegisterAll or UnregisterAll is many calls in a row: one session change for all.
  if (m_syncQueued) return;
  m_syncQueued = true;
  QMetaObject::invokeMethod(
      this,
      [this] {
        // Cleared before Sync runs, so a change made from then on queues a new pass. The call is
        // bound to this object, and Qt drops it if the object is destroyed first.
        m_syncQueued = false;
        Sync();
      },
      Qt::QueuedConnection);
}

// Replaces the session as a whole instead of changing single shortcuts. With nothing wanted it
// stops after closing the old one.
void CPortalHotkeys::Sync() {
  if (m_availability != Availability::kYes) return;  // the version answer syncs
  if (m_step != Step::kIdle) {
    // An exchange is under way; its end looks at this flag or binds the newest set.
    m_dirty = true;
    return;
  }
  m_dirty = false;
  CloseSession();
  if (m_wanted.empty()) return;
  const QString token = NewToken();
  // Listening starts before the call is sent, since the signal may come as soon as the portal has
  // the request.
  m_requestPath = ListenForResponse(token, SLOT(OnCreateResponse(uint, QVariantMap)));
  QDBusMessage create = QDBusMessage::createMethodCall(kService, kPath, kShortcuts, QStringLiteral("CreateSession"));
  // Two separate tokens: the first names the request and so the path its answer comes from, the
  // second names the session.
  create << QVariantMap{{QStringLiteral("handle_token"), token}, {QStringLiteral("session_handle_token"), NewToken()}};
  m_step = Step::kCreating;
  m_bus.callWithCallback(create, this, SLOT(OnCallReply(QDBusMessage)), SLOT(OnCallError(QDBusError)));
}

// Second stage of a sync: the answer to CreateSession brings the handle that Bind and OnActivated
// use.
void CPortalHotkeys::OnCreateResponse(uint response, const QVariantMap& results) {
  StopListening();
  m_step = Step::kIdle;
  if (response != 0) {
    QZ4_LOG_INFO("hotkeys: the desktop refused a shortcuts session (response %u)", response);
    return;
  }
  m_session = PathText(results.value(QStringLiteral("session_handle")));
  if (m_session.isEmpty()) {
    QZ4_LOG("hotkeys: the portal made a session without a handle");
    return;
  }
  m_dirty = false;  // the bind below takes the set as it is now
  Bind();
}

void CPortalHotkeys::Bind() {
  // The last hotkey may have been unregistered while the session was being created; the new
  // session is then closed unused.
  if (m_wanted.empty()) {
    CloseSession();
    return;
  }
  QList<PortalShortcut> shortcuts;
  // m_binding holds the ids sent in this request. They become m_bound only when the desktop
  // accepts, as m_wanted may have changed by then.
  m_binding.clear();
  for (const auto& [id, w] : m_wanted) {
    PortalShortcut s;
    s.id = QString::number(id);
    s.info.insert(QStringLiteral("description"), w.description);
    const std::string trigger = hotkeys::ShortcutTrigger(w.hotkey);
    // Without a trigger text the shortcut is still offered, and the desktop or the user may give
    // it a key.
    if (!trigger.empty()) s.info.insert(QStringLiteral("preferred_trigger"), QString::fromStdString(trigger));
    shortcuts.push_back(std::move(s));
    m_binding.insert(id);
  }
  const QString token = NewToken();
  m_requestPath = ListenForResponse(token, SLOT(OnBindResponse(uint, QVariantMap)));
  QDBusMessage bind = QDBusMessage::createMethodCall(kService, kPath, kShortcuts, QStringLiteral("BindShortcuts"));
  // The empty string is the parent window argument: the request is tied to no window.
  bind << QVariant::fromValue(QDBusObjectPath(m_session)) << QVariant::fromValue(shortcuts) << QString()
       << QVariantMap{{QStringLiteral("handle_token"), token}};
  m_step = Step::kBinding;
  m_bus.callWithCallback(bind, this, SLOT(OnCallReply(QDBusMessage)), SLOT(OnCallError(QDBusError)));
}

void CPortalHotkeys::OnBindResponse(uint response, const QVariantMap&) {
  StopListening();
  m_step = Step::kIdle;
  // On a refusal m_bound stays empty, as CloseSession left it, so OnActivated passes nothing on.
  if (response == 0)
    m_bound = m_binding;
  else
    QZ4_LOG_INFO("hotkeys: the desktop did not bind the shortcuts (response %u)", response);
  m_binding.clear();
  // The set changed while the desktop was deciding, so the exchange starts again with the current
  // one.
  if (m_dirty) Sync();
}

void CPortalHotkeys::OnCallReply(const QDBusMessage& reply) {
  // The request handle; its Response carries the result.
  const QString handle = PathText(reply.arguments().value(0));
  // Nothing needs to change when the handle is the path already listened on, or when no answer is
  // awaited.
  if (handle.isEmpty() || handle == m_requestPath || !m_requestSlot) return;
  // An older portal that ignored the token: listen where it says.
  const char* slot = m_requestSlot;
  // This clears m_requestSlot, which is why the slot was copied first and is set again below.
  StopListening();
  m_bus.connect(kService, handle, kRequest, QStringLiteral("Response"), this, slot);
  m_requestPath = handle;
  m_requestSlot = slot;
}

// A failed call brings no Response, so the step goes back to idle here; otherwise later syncs
// would wait without end.
void CPortalHotkeys::OnCallError(const QDBusError& error) {
  QZ4_LOG("hotkeys: the portal refused a call: %s", qPrintable(error.message()));
  StopListening();
  m_step = Step::kIdle;
  m_binding.clear();
  if (m_dirty) ScheduleSync();
}

void CPortalHotkeys::OnActivated(const QDBusMessage& message) {
  const QList<QVariant> args = message.arguments();
  // The signal names the session first and the shortcut second. Signals for another session, such
  // as one just replaced, are dropped.
  if (args.size() < 2 || m_session.isEmpty() || PathText(args[0]) != m_session) return;
  bool ok = false;
  const int id = args[1].toString().toInt(&ok);
  // Text that is not a whole number, or an id outside the accepted set, does not reach the
  // handler.
  if (!ok || !m_bound.count(id)) return;
  if (m_handler) m_handler(id);
}

// Sent without waiting for a reply. The handle and m_bound are cleared even if sending fails, so
// activations stop counting at once.
void CPortalHotkeys::CloseSession() {
  if (m_session.isEmpty()) return;
  QDBusMessage close = QDBusMessage::createMethodCall(kService, m_session, kSession, QStringLiteral("Close"));
  if (!m_bus.send(close)) QZ4_LOG("hotkeys: cannot close the shortcuts session");
  m_session.clear();
  m_bound.clear();
}

QString CPortalHotkeys::ListenForResponse(const QString& token, const char* slot) {
  // The request's path is known before the call, so the answer cannot slip past.
  QString sender = m_bus.baseService();
  // The portal builds the path from the caller's bus name: ":1.42" becomes "1_42", and with token
  // qz4_900_3 the path ends in /request/1_42/qz4_900_3.
  if (sender.startsWith(u':')) sender.remove(0, 1);
  sender.replace(u'.', u'_');
  const QString path = kPath + QStringLiteral("/request/") + sender + u'/' + token;
  if (!m_bus.connect(kService, path, kRequest, QStringLiteral("Response"), this, slot))
    QZ4_LOG("hotkeys: cannot listen for the portal's answer");
  m_requestSlot = slot;
  return path;
}

// The disconnect has to name the same path and slot as the connect did, so both are kept until
// here. With no listener it only clears the fields.
void CPortalHotkeys::StopListening() {
  if (m_requestSlot && !m_requestPath.isEmpty())
    m_bus.disconnect(kService, m_requestPath, kRequest, QStringLiteral("Response"), this, m_requestSlot);
  m_requestPath.clear();
  m_requestSlot = nullptr;
}

// The counter goes up with each call, so requests of one process do not share a path; process 900
// at count 3 gives "qz4_900_3".
QString CPortalHotkeys::NewToken() {
  return QStringLiteral("qz4_%1_%2").arg(static_cast<qint64>(::getpid())).arg(++m_tokenCounter);
}

namespace {

// Forwards to the portal until it reports itself unavailable, and from then on to the fallback.
// The change goes one way, and callers keep using the same object.
class CPortalWithFallback final : public IGlobalHotkeys {
 public:
  CPortalWithFallback(QDBusConnection bus, std::function<std::unique_ptr<IGlobalHotkeys>()> fallback)
      : m_makeFallback(std::move(fallback)) {
    // The portal may say no from inside its constructor (no session bus): SwitchOver
    // then runs before m_portal is set, and must not use it.
    m_portal = std::make_unique<CPortalHotkeys>(std::move(bus), [this] { SwitchOver(); });
  }

  const char* Name() const override { return m_fallback ? m_fallback->Name() : "portal"; }
  void SetActivatedHandler(ActivatedHandler handler) override {
    // Kept as well as forwarded, so that SwitchOver can give the fallback the same handler.
    m_handler = handler;
    Active().SetActivatedHandler(std::move(handler));
  }
  HotkeyResult Register(int id, PackedHotkey hotkey, std::u16string_view description) override {
    // Recorded before forwarding and with its own copy of the text, since the view may not outlive
    // the call while a replay can come much later.
    m_wanted[id] = {hotkey, std::u16string(description)};
    return Active().Register(id, hotkey, description);
  }
  void Unregister(int id) override {
    m_wanted.erase(id);
    Active().Unregister(id);
  }
  bool IsRegistered(int id) const override {
    // m_portal is null while its constructor runs, hence the test before it is used.
    return m_fallback ? m_fallback->IsRegistered(id) : m_portal && m_portal->IsRegistered(id);
  }

 private:
  struct Wanted {
    PackedHotkey hotkey = 0;
    std::u16string description;
  };

  // The fallback wins once it exists. Before that m_portal must be set, which holds as soon as the
  // constructor is done.
  IGlobalHotkeys& Active() { return m_fallback ? *m_fallback : *m_portal; }

  // Runs inside a call of the portal object, so m_portal is left alive here and merely stops being
  // used.
  void SwitchOver() {
    if (m_fallback) return;
    m_fallback = m_makeFallback();
    if (!m_fallback) m_fallback = CreateNoHotkeys("the desktop portal has no global shortcuts");
    QZ4_LOG_INFO("hotkeys: the desktop portal has no global shortcuts; using %s", m_fallback->Name());
    // The handler goes in before the registrations, so a key that works at once finds it in place.
    if (m_handler) m_fallback->SetActivatedHandler(m_handler);
    // Callers were told kPending for these; the fallback's results are not passed back, and
    // IsRegistered shows what came of them.
    for (const auto& [id, wanted] : m_wanted) m_fallback->Register(id, wanted.hotkey, wanted.description);
  }

  std::function<std::unique_ptr<IGlobalHotkeys>()> m_makeFallback;
  std::unique_ptr<IGlobalHotkeys> m_fallback;
  std::unique_ptr<CPortalHotkeys> m_portal;  // after m_fallback: destroyed first
  std::map<int, Wanted> m_wanted;
  ActivatedHandler m_handler;
};

}  // namespace

// The fallback is a factory rather than an object, so it is built only when needed; if it gives
// null, a refusing backend is used.
std::unique_ptr<IGlobalHotkeys> CreatePortalWithFallback(QDBusConnection bus,
                                                         std::function<std::unique_ptr<IGlobalHotkeys>()> fallback) {
  return std::make_unique<CPortalWithFallback>(std::move(bus), std::move(fallback));
}

}  // namespace qz4
