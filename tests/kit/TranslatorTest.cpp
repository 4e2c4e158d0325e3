/*
 * Checks how texts are looked up and what a change of language carries with it. The first tests
 * run a CTranslator alone on a small table held in memory. The later ones build the application
 * with its shipped resources and switch between "cn" and "en", which must change the program's own
 * texts, Qt's texts and the default locale together.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFile>
#include <QLibraryInfo>
#include <QLocale>

#include "KitTestUtil.h"
#include "kit/Translator.h"

namespace qz4 {
namespace {

// "Close" exists only in the unnamed context and "close" only in "mainWindow", so a lookup that
// ignored case or context would return the wrong one. "Cancel" is there twice to settle which
// entry counts.
constexpr const char* kTable = R"(<language name="cn" guid="{0DAEDE3C-6B94-4a81-9A55-C304FDD69D98}">
  <context>
    <message><source>OK</source><translation>确定</translation></message>
    <message><source>Close</source><translation>关闭</translation></message>
    <message><source>Cancel</source><translation>first</translation></message>
    <message><source>Cancel</source><translation>second</translation></message>
  </context>
  <context name="mainWindow">
    <message><source>close</source><translation>关闭窗口</translation></message>
  </context>
  <context name="messagebox">
    <message><source>ok</source><translation>确定</translation></message>
  </context>
</language>)";

TEST(Translator, LooksInTheContextThenTheUnnamedOneOnExactText) {
  pugi::xml_document doc;
  ASSERT_TRUE(doc.load_string(kTable));
  CTranslator tr;
  // Load takes the language element itself, not the document around it.
  ASSERT_TRUE(tr.Load(doc.child("language")));
  EXPECT_EQ(tr.Name(), "cn");
  EXPECT_EQ(tr.Guid(), "{0DAEDE3C-6B94-4a81-9A55-C304FDD69D98}");

  struct Case {
    const char* context;
    const char* text;
    const char* shown;
  };
  const Case cases[] = {
      {"mainWindow", "close", "关闭窗口"},  // own context
      {"mainWindow", "Close", "关闭"},      // falls back to the unnamed context
      {"", "close", "close"},               // the unnamed context lacks it
      {"messagebox", "ok", "确定"},
      {"messagebox", "OK", "确定"},     // fallback
      {"nosuchcontext", "OK", "确定"},  // an unknown context falls back too
      {"", "ok", "ok"},                 // case matters
      {"", "OK ", "OK "},               // exact text only
      {"", "Cancel", "first"},          // the first of two equal sources wins
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.context) + "/" + c.text);
    EXPECT_EQ(tr.Tr(QString::fromUtf8(c.context), QString::fromUtf8(c.text)), QString::fromUtf8(c.shown));
  }
  // On a miss Translate returns false and leaves the output argument as it was; Tr returns the
  // source text in that case.
  QString out = QStringLiteral("unchanged");
  EXPECT_FALSE(tr.Translate({}, QStringLiteral("nothing"), out));
  EXPECT_EQ(out, QStringLiteral("unchanged"));
}

TEST(Translator, RejectsWhatIsNotALanguage) {
  pugi::xml_document doc;
  ASSERT_TRUE(doc.load_string("<translator/>"));
  CTranslator tr;
  EXPECT_FALSE(tr.Load(doc.first_child()));
  // A null node, such as a failed child lookup yields, is refused like a wrong root.
  EXPECT_FALSE(tr.Load(pugi::xml_node()));
}

TEST(Translator, ShippedTablesMatchAFormattedTextOnlyWithItsNumber) {
  auto app = test::MakeShippedApp("en");
  ASSERT_NE(app->Translator(), nullptr);
  const QString format = QStringLiteral("输入的字符个数大于%1！");
  // The number is filled in before the lookup, so the table has to hold the finished sentence.
  // There is an entry for 21 but none for 5, which therefore stays in Chinese.
  EXPECT_EQ(app->Tr({}, format.arg(21)), QStringLiteral("The number of characters entered is greater than 21 !"));
  EXPECT_EQ(app->Tr({}, format.arg(5)), format.arg(5));
  EXPECT_EQ(app->Tr(QStringLiteral("messagebox"), QStringLiteral("确定")), QStringLiteral("OK"));
  EXPECT_EQ(app->Tr(QStringLiteral("messagebox"), QStringLiteral("是")), QStringLiteral("是"));
  EXPECT_EQ(app->Tr(QStringLiteral("dlg_main"), QStringLiteral("载入设备")), QStringLiteral("Save to device"));

  // Switching replaces the table in the running application, and from here English sources give
  // Chinese texts.
  ASSERT_TRUE(app->LoadTranslator("cn"));
  EXPECT_EQ(app->Tr(QStringLiteral("mainWindow"), QStringLiteral("close")), QStringLiteral("关闭窗口"));
  EXPECT_EQ(app->Tr({}, QStringLiteral("Hotkey")), QStringLiteral("热键"));
  // A translator that is not in the set changes nothing.
  EXPECT_FALSE(app->LoadTranslator("fr"));
  EXPECT_EQ(app->Translator()->Name(), "cn");
}

}  // namespace
}  // namespace qz4

namespace qz4 {
namespace {

// Qt's own texts (the file dialog's) and the default locale follow the chosen language,
// whatever the locale the program runs under.
TEST(Translator, QtsOwnTextsFollowTheChosenLanguage) {
  // Without Qt's own Chinese file the dialog text would stay English and the first comparison
  // would fail for a reason outside this program, so the test is skipped.
  const QString folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
  if (!QFile::exists(folder + QStringLiteral("/qtbase_zh_CN.qm")))
    GTEST_SKIP() << "Qt's translations are not installed";
  auto app = test::MakeShippedApp("cn");
  // The Chinese wording belongs to Qt and is not spelled out here; it is kept to compare with
  // after switching away and back.
  const QString lookIn = QCoreApplication::translate("QFileDialog", "Look in:");
  EXPECT_NE(lookIn, QStringLiteral("Look in:"));
  EXPECT_EQ(QLocale().language(), QLocale::Chinese);
  // Going to English must also take Qt's Chinese texts out of use, or the source text would not
  // come back.
  ASSERT_TRUE(app->LoadTranslator("en"));
  EXPECT_EQ(QCoreApplication::translate("QFileDialog", "Look in:"), QStringLiteral("Look in:"));
  EXPECT_EQ(QLocale().language(), QLocale::English);
  ASSERT_TRUE(app->LoadTranslator("cn"));
  EXPECT_EQ(QCoreApplication::translate("QFileDialog", "Look in:"), lookIn);
}

}  // namespace
}  // namespace qz4
