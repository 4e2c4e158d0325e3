/*
 * Exercises the global shortcuts portal client against a fake portal on a private D-Bus daemon.
 * The client and the fake have separate connections, so every message passes through the daemon
 * and arrives when the event loop is pumped. Registrations are pending at first; the client then
 * creates a session, binds the whole set in it and reports activations by id. A changed set means
 * a new session. The last tests cover the wrapper that hands registrations to another backend when
 * nobody answers as the portal.
 */
#include "platform/hotkeys/PortalHotkeys.h"

#include <gtest/gtest.h>

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <map>
#include <memory>
#include <vector>

#include "HotkeyTestSupport.h"

namespace qz4 {
namespace {

using test::Pump;
using test::PumpUntil;

const QString kPortalService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString kPortalPath = QStringLiteral("/org/freedesktop/portal/desktop");

// Turns a unique bus name into the form used inside portal object paths: ":1.42" becomes "1_42",
// since a path element may hold neither colon nor dot.
QString Escaped(QString sender) {
  if (sender.startsWith(u':')) sender.remove(0, 1);
  return sender.replace(u'.', u'_');
}

// The desktop side: answers as the global shortcuts portal does and keeps every call.
class FakePortal : public QDBusVirtualObject {
 public:
  struct Shortcut {
    QString id;
    QString description;
    QString trigger;
  };
  struct Call {
    QString member;
    QString path;
  };

  explicit FakePortal(QDBusConnection bus) : m_bus(std::move(bus)) {}

  QString introspect(const QString&) const override { return {}; }

  // Records each call before looking at it, so the tests can count calls and see which object they
  // were sent to.
  bool handleMessage(const QDBusMessage& m, const QDBusConnection& c) override {
    calls.push_back({m.member(), m.path()});
    const QList<QVariant> args = m.arguments();
    if (m.member() == "Get") {
      // Whatever property is asked for, the answer is the unsigned number 1 inside a variant, the
      // form a property Get reply must have.
      c.send(m.createReply(QVariant::fromValue(QDBusVariant(QVariant(1u)))));
    } else if (m.member() == "CreateSession") {
      const auto options = qdbus_cast<QVariantMap>(args.value(0));
      const QString sender = Escaped(m.service());
      // The session path is built from the caller's bus name and the token it chose, so a new
      // token gives a new path.
      session = kPortalPath + "/session/" + sender + "/" + options.value("session_handle_token").toString();
      Answer(m, c, options.value("handle_token").toString(), {{"session_handle", session}});
    } else if (m.member() == "BindShortcuts") {
      boundSession = args.value(0).value<QDBusObjectPath>().path();
      // Every bind replaces the recorded set, so `shortcuts` shows the latest BindShortcuts call
      // and not a sum of them.
      shortcuts.clear();
      const auto list = args.value(1).value<QDBusArgument>();
      // The list is an array of structures, each an id and a map of properties. Qt has no ready
      // type for it, so it is unpacked by hand, and the begin and end calls must pair up.
      list.beginArray();
      while (!list.atEnd()) {
        QString id;
        QVariantMap info;
        list.beginStructure();
        list >> id >> info;
        list.endStructure();
        shortcuts.push_back({id, info.value("description").toString(), info.value("preferred_trigger").toString()});
      }
      list.endArray();
      // The options are the fourth argument; the third, the parent window, is passed over.
      const auto options = qdbus_cast<QVariantMap>(args.value(3));
      Answer(m, c, options.value("handle_token").toString(), {});
    } else if (m.member() == "Close") {
      c.send(m.createReply());
    } else {
      // Returning false tells Qt that the call was not handled here. It has been recorded all the
      // same.
      return false;
    }
    return true;
  }

  // The session is a parameter rather than the current one, so tests can also send activations for
  // closed or foreign sessions.
  void Activate(const QString& sessionPath, const QString& id) {
    QDBusMessage signal =
        QDBusMessage::createSignal(kPortalPath, QStringLiteral("org.freedesktop.portal.GlobalShortcuts"), "Activated");
    signal << QVariant::fromValue(QDBusObjectPath(sessionPath)) << id << QVariant::fromValue(qulonglong(1))
           << QVariantMap{};
    m_bus.send(signal);
  }

  int Count(const QString& member) const {
    int n = 0;
    for (const Call& c : calls) n += c.member == member;
    return n;
  }

  std::vector<Call> calls;
  std::vector<Shortcut> shortcuts;
  QString session;
  QString boundSession;

 private:
  // The call's reply is the request handle; the result follows as its Response signal.
  void Answer(const QDBusMessage& m, const QDBusConnection& c, const QString& token, const QVariantMap& results) {
    const QString request = kPortalPath + "/request/" + Escaped(m.service()) + "/" + token;
    c.send(m.createReply(QVariant::fromValue(QDBusObjectPath(request))));
    QDBusMessage response =
        QDBusMessage::createSignal(request, QStringLiteral("org.freedesktop.portal.Request"), "Response");
    response << 0u << results;
    c.send(response);
  }

  QDBusConnection m_bus;
};

class PortalHotkeysTest : public ::testing::Test {
 protected:
  // One daemon serves the whole suite. An empty address means that it did not start, and SetUp
  // then skips each test.
  static void SetUpTestSuite() {
    test::App();
    s_daemon = std::make_unique<test::ServerProcess>();
    s_address = s_daemon->Start("dbus-daemon", {"--session", "--nofork", "--nopidfile", "--print-address=1"});
  }
  static void TearDownTestSuite() { s_daemon.reset(); }

  void SetUp() override {
    if (s_address.empty()) GTEST_SKIP() << "dbus-daemon is not installed";
    // Qt keeps connections by name and would hand back an existing one for a repeated name, so the
    // counter gives every test its own pair.
    static int n = 0;
    m_clientName = QStringLiteral("client%1").arg(++n);
    m_portalName = QStringLiteral("portal%1").arg(n);
    m_clientBus = std::make_unique<QDBusConnection>(
        QDBusConnection::connectToBus(QString::fromStdString(s_address), m_clientName));
    ASSERT_TRUE(m_clientBus->isConnected());
  }

  void TearDown() override {
    // The backend goes first, while the fake can still receive its closing call. The connections'
    // handles follow, and last the names, because Qt holds a named connection open until it is
    // told to disconnect it.
    m_hotkeys.reset();
    if (m_portal) Pump(50);  // lets the closing call reach the portal
    m_portal.reset();
    m_clientBus.reset();
    m_portalBus.reset();
    QDBusConnection::disconnectFromBus(m_clientName);
    QDBusConnection::disconnectFromBus(m_portalName);
  }

  void StartPortal() {
    m_portalBus = std::make_unique<QDBusConnection>(
        QDBusConnection::connectToBus(QString::fromStdString(s_address), m_portalName));
    ASSERT_TRUE(m_portalBus->isConnected());
    m_portal = std::make_unique<FakePortal>(*m_portalBus);
    ASSERT_TRUE(m_portalBus->registerService(kPortalService));
    // SubPath also routes calls for objects below the portal's path to the fake. Without it a
    // Close sent to a session path would not arrive.
    ASSERT_TRUE(m_portalBus->registerVirtualObject(kPortalPath, m_portal.get(), QDBusConnection::SubPath));
  }

  void StartBackend() {
    m_hotkeys = std::make_unique<CPortalHotkeys>(*m_clientBus);
    m_hotkeys->SetActivatedHandler([this](int id) { m_fired.push_back(id); });
  }

  static inline std::unique_ptr<test::ServerProcess> s_daemon;
  static inline std::string s_address;
  QString m_clientName;
  QString m_portalName;
  std::unique_ptr<QDBusConnection> m_clientBus;
  std::unique_ptr<QDBusConnection> m_portalBus;
  std::unique_ptr<FakePortal> m_portal;
  std::unique_ptr<CPortalHotkeys> m_hotkeys;
  std::vector<int> m_fired;
};

TEST_F(PortalHotkeysTest, BindsAllShortcutsInOneSessionAndPlaysOnActivated) {
  StartPortal();
  StartBackend();
  // Both registrations are made before the event loop runs, so they end up in a single bind. That
  // is why one CreateSession and one BindShortcuts are expected below.
  EXPECT_EQ(m_hotkeys->Register(3600, 0x61, u"掌声"), HotkeyResult::kPending);
  EXPECT_EQ(m_hotkeys->Register(3601, (6u << 16) | 0x74, u""), HotkeyResult::kPending);
  ASSERT_TRUE(PumpUntil([this] { return m_hotkeys->IsRegistered(3600) && m_hotkeys->IsRegistered(3601); }));
  EXPECT_TRUE(m_hotkeys->Available());

  EXPECT_EQ(m_portal->Count("CreateSession"), 1);
  EXPECT_EQ(m_portal->Count("BindShortcuts"), 1);
  EXPECT_EQ(m_portal->boundSession, m_portal->session);
  EXPECT_EQ(m_hotkeys->SessionPath(), m_portal->session);
  ASSERT_EQ(m_portal->shortcuts.size(), 2u);
  EXPECT_EQ(m_portal->shortcuts[0].id, "3600");
  EXPECT_EQ(m_portal->shortcuts[0].description, QString::fromUtf16(u"掌声"));
  EXPECT_EQ(m_portal->shortcuts[0].trigger, "KP_1");
  EXPECT_EQ(m_portal->shortcuts[1].id, "3601");
  // An empty description is replaced by a text made from the id.
  EXPECT_EQ(m_portal->shortcuts[1].description, "Effect 3601");
  EXPECT_EQ(m_portal->shortcuts[1].trigger, "CTRL+SHIFT+F5");

  m_portal->Activate(m_portal->session, "3601");
  ASSERT_TRUE(PumpUntil([this] { return !m_fired.empty(); }));
  EXPECT_EQ(m_fired, std::vector<int>{3601});

  // Another session's shortcut and an id never bound do nothing.
  m_fired.clear();
  m_portal->Activate(kPortalPath + "/session/other/x", "3600");
  m_portal->Activate(m_portal->session, "3999");
  m_portal->Activate(m_portal->session, "junk");
  // That nothing happens cannot be waited for, so the loop runs for a fixed time in which a wrong
  // activation would have arrived.
  Pump(200);
  EXPECT_TRUE(m_fired.empty());
}

TEST_F(PortalHotkeysTest, UnregisteringEverythingClosesTheSession) {
  StartPortal();
  StartBackend();
  m_hotkeys->Register(3600, 0x61, u"a");
  ASSERT_TRUE(PumpUntil([this] { return m_hotkeys->IsRegistered(3600); }));
  const QString session = m_portal->session;

  m_hotkeys->Unregister(3600);
  ASSERT_TRUE(PumpUntil([this] { return m_portal->Count("Close") == 1; }));
  // The fake records calls in order, so the last one is the Close, and its path shows which
  // session was closed.
  EXPECT_EQ(m_portal->calls.back().path, session);
  EXPECT_FALSE(m_hotkeys->IsRegistered(3600));
  EXPECT_TRUE(m_hotkeys->SessionPath().isEmpty());
  EXPECT_EQ(m_portal->Count("CreateSession"), 1) << "nothing left to bind";

  // An activation may still be on its way when a session closes; it must not play anything.
  m_portal->Activate(session, "3600");
  Pump(200);
  EXPECT_TRUE(m_fired.empty());
}

TEST_F(PortalHotkeysTest, ChangedSetIsBoundAfreshInANewSession) {
  StartPortal();
  StartBackend();
  m_hotkeys->Register(3600, 0x61, u"a");
  ASSERT_TRUE(PumpUntil([this] { return m_hotkeys->IsRegistered(3600); }));
  const QString first = m_portal->session;

  m_hotkeys->Unregister(3600);  // around the hotkey dialog: all off, then all on
  // All three changes happen before the loop runs, so they lead to one Close and one new session.
  // Id 3600 returns with key 0x62, giving KP_2, and its former key 0x61 goes to 3700.
  m_hotkeys->Register(3600, 0x62, u"a");
  m_hotkeys->Register(3700, 0x61, u"b");
  ASSERT_TRUE(PumpUntil([this] { return m_hotkeys->IsRegistered(3700); }));
  EXPECT_EQ(m_portal->Count("Close"), 1);
  EXPECT_EQ(m_portal->Count("CreateSession"), 2);
  EXPECT_NE(m_portal->session, first);
  ASSERT_EQ(m_portal->shortcuts.size(), 2u);
  EXPECT_EQ(m_portal->shortcuts[0].trigger, "KP_2");
  EXPECT_EQ(m_portal->shortcuts[1].trigger, "KP_1");

  // The stale activation is sent first and the bus keeps the order, so a client that accepted it
  // would have 3600 in front of 3700.
  m_portal->Activate(first, "3600");  // the closed session
  m_portal->Activate(m_portal->session, "3700");
  ASSERT_TRUE(PumpUntil([this] { return !m_fired.empty(); }));
  Pump(100);
  EXPECT_EQ(m_fired, std::vector<int>{3700});
}

TEST_F(PortalHotkeysTest, DesktopWithoutThePortalRegistersNothing) {
  StartBackend();  // nobody owns the portal's name
  // At this point the answer may still be pending or already a failure. Once the client knows that
  // no portal exists, a further Register fails at once instead of staying pending.
  EXPECT_NE(m_hotkeys->Register(3600, 0x61, u"a"), HotkeyResult::kRegistered);
  ASSERT_TRUE(PumpUntil([this] { return m_hotkeys->Answered(); }));
  EXPECT_FALSE(m_hotkeys->Available());
  EXPECT_EQ(m_hotkeys->Register(3601, 0x62, u"b"), HotkeyResult::kFailed);
  EXPECT_FALSE(m_hotkeys->IsRegistered(3600));
}

// Stands in for GNOME's keybindings behind the portal.
class RecordingHotkeys final : public IGlobalHotkeys {
 public:
  explicit RecordingHotkeys(std::map<int, PackedHotkey>& held) : m_held(held) {}
  const char* Name() const override { return "recording"; }
  void SetActivatedHandler(ActivatedHandler) override {}
  HotkeyResult Register(int id, PackedHotkey hotkey, std::u16string_view) override {
    m_held[id] = hotkey;
    return HotkeyResult::kRegistered;
  }
  void Unregister(int id) override { m_held.erase(id); }
  bool IsRegistered(int id) const override { return m_held.count(id) != 0; }

 private:
  std::map<int, PackedHotkey>& m_held;
};

TEST_F(PortalHotkeysTest, WithoutThePortalTheFallbackTakesEveryRegistration) {
  std::map<int, PackedHotkey> held;
  // `held` is declared before the wrapper, so it is destroyed after it, as the captured reference
  // requires.
  auto hotkeys = CreatePortalWithFallback(*m_clientBus, [&held] { return std::make_unique<RecordingHotkeys>(held); });
  EXPECT_STREQ(hotkeys->Name(), "portal");
  hotkeys->Register(3600, 0x61, u"a");
  hotkeys->Register(3601, 0x62, u"b");
  hotkeys->Unregister(3601);
  // The change of name marks the switch. Registrations made before it are kept and replayed: 3600
  // arrives, while 3601 was withdrawn in time and does not. From then on calls go straight
  // through, so 3602 is registered at once.
  ASSERT_TRUE(PumpUntil([&] { return std::string(hotkeys->Name()) == "recording"; }));
  EXPECT_EQ(held, (std::map<int, PackedHotkey>{{3600, 0x61}}));
  EXPECT_EQ(hotkeys->Register(3602, 0x63, u"c"), HotkeyResult::kRegistered);
  hotkeys->Unregister(3600);
  EXPECT_EQ(held, (std::map<int, PackedHotkey>{{3602, 0x63}}));
  EXPECT_TRUE(hotkeys->IsRegistered(3602));
}

TEST_F(PortalHotkeysTest, WithThePortalTheFallbackIsNeverMade) {
  StartPortal();
  bool made = false;
  auto hotkeys = CreatePortalWithFallback(*m_clientBus, [&made]() -> std::unique_ptr<IGlobalHotkeys> {
    made = true;
    return nullptr;
  });
  hotkeys->Register(3600, 0x61, u"a");
  ASSERT_TRUE(PumpUntil([&] { return hotkeys->IsRegistered(3600); }));
  EXPECT_STREQ(hotkeys->Name(), "portal");
  EXPECT_FALSE(made);
  // This wrapper is a local object that TearDown does not know of, so it is released here and the
  // loop pumped while the fake can still take the closing call.
  hotkeys.reset();
  Pump(50);
}

}  // namespace
}  // namespace qz4
