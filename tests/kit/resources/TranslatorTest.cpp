// Both translators: their headers, their tables, and the texts the windows show.
#include "ResourceFiles.h"

#include "base/Text.h"
#include "effects/EffectCatalogue.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <set>
#include <string>

namespace qz4 {

using namespace restest;

namespace {

bool HasPair(const pugi::xml_document& tr, const std::string& source, const std::string& translation) {
  for (const pugi::xml_node& ctx : tr.child("language").children("context")) {
    if (ctx.attribute("name")) continue;
    for (const pugi::xml_node& m : ctx.children("message"))
      if (source == m.child_value("source") && translation == m.child_value("translation")) return true;
  }
  return false;
}

}  // namespace

TEST(Translators, HeadersAndContextSizes) {
  struct Case {
    const char* file;
    const char* name;
    const char* guid;
    std::map<std::string, size_t> contexts;  // "" is the unnamed context
  };
  const Case kCases[] = {
      {"translator/cn.xml",
       "cn",
       "{0DAEDE3C-6B94-4a81-9A55-C304FDD69D98}",
       {{"", 152}, {"messagebox", 3}, {"mainWindow", 1}, {"edit", 5}}},
      // 167, plus the five texts of the language, output device and autostart items, the
      // failed-save message, and the six of the automatic and monitor outputs.
      {"translator/en.xml", "en", "{650E87A4-F0B2-4AFE-9942-10C8F6A7F299}", {{"", 179}}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.file);
    const pugi::xml_document doc = Load(c.file);
    const pugi::xml_node lang = doc.child("language");
    EXPECT_STREQ(lang.attribute("name").value(), c.name);
    EXPECT_STREQ(lang.attribute("guid").value(), c.guid);
    std::map<std::string, size_t> found;
    for (const pugi::xml_node& ctx : lang.children("context")) {
      size_t& n = found[ctx.attribute("name").value()];
      for (const pugi::xml_node& m : ctx.children("message")) {
        ++n;
        // One source and one translation per message, nothing else.
        EXPECT_EQ(std::distance(m.children().begin(), m.children().end()), 2);
        EXPECT_TRUE(m.child("source") && m.child("translation"));
      }
    }
    EXPECT_EQ(found, c.contexts);
  }
}

TEST(Translators, EffectNamesTranslateBothWays) {
  const pugi::xml_document cn = Load("translator/cn.xml");
  const pugi::xml_document en = Load("translator/en.xml");
  int translated = 0;
  for (const EffectPage& page : EffectPages()) {
    for (const BuiltInEffect& e : page.effects) {
      const std::string name = qz4::ToUtf8(e.name);
      SCOPED_TRACE(name);
      if (!e.english) {
        // Shown by its Chinese name in both languages.
        EXPECT_EQ(Translate(en, "", name.c_str()), nullptr);
        continue;
      }
      ++translated;
      const std::string english = qz4::ToUtf8(e.english);  // spaces around it are part of it
      EXPECT_TRUE(HasPair(en, name, english)) << "en lacks \"" << english << "\"";
      EXPECT_TRUE(HasPair(cn, english, name)) << "cn lacks \"" << english << "\"";
    }
  }
  EXPECT_EQ(translated, 118);
}

TEST(Translators, WhatTheWindowsShow) {
  const pugi::xml_document cn = Load("translator/cn.xml");
  const pugi::xml_document en = Load("translator/en.xml");
  struct Case {
    const pugi::xml_document* tr;
    const char* context;
    const char* text;
    const char* shown;  // null: no entry, the text stays
  };
  const Case kCases[] = {
      {&cn, "mainWindow", "Hotkey", "热键"},
      {&cn, "mainWindow", "Close", "关闭"},
      {&cn, "mainWindow", "Menu", "菜单"},
      {&en, "mainWindow", "Menu", nullptr},
      {&cn, "mainWindow", "close", "关闭窗口"},
      {&cn, "", "close", nullptr},  // exact text only
      {&cn, "messagebox", "ok", "确定"},
      {&cn, "dlg_main", "Simplified Chinese", "中文简体"},  // unknown context falls back
      {&cn, "", "Data is being transmitted. Please wait", "数据传输中，请稍后"},
      {&en, "dlg_main", "English", nullptr},
      {&en, "dlg_main", "Simplified Chinese", "中文简体"},
      {&en, "dlg_main", "载入设备", "Save to device"},
      {&en, "dlg_main", "语言", "Language"},
      {&en, "dlg_main", "中文", "中文"},  // a language keeps its own name
      {&en, "dlg_main", "输出设备", "Output device"},
      {&en, "dlg_main", "系统默认", "System default"},
      {&en, "dlg_main", "随桌面启动", "Start with the desktop"},
      {&cn, "dlg_main", "语言", nullptr},
      {&en, "messagebox", "确定", "OK"},
      {&en, "messagebox", "取消", "Cancel"},
      {&en, "messagebox", "是", nullptr},
      {&en, "", "自定义", "Custom"},
      {&en, "", "输入文本不能为空！", "Input text cannot be empty"},
      {&en, "", "输入的字符个数大于21！", "The number of characters entered is greater than 21 !"},
      {&en, "", "输入的字符个数大于5！", nullptr},
      {&en, "", "未连接设备", "Disconnected"},
      {&en, "", "下载特效失败", "Save Failed"},
      {&cn, "edit", "Select All", "全选"},  // the edit box's menu
      {&en, "edit", "Select All", nullptr},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.text);
    const char* shown = Translate(*c.tr, c.context, c.text);
    if (c.shown)
      EXPECT_STREQ(shown, c.shown);
    else
      EXPECT_EQ(shown, nullptr) << shown;
  }
}

TEST(Translators, EveryChineseTextOfTheWindowsHasAnEnglishEntry) {
  // Texts the English interface shows as they are: the input dialog's placeholder title
  // (replaced at run time) and the message box captions that have no translation.
  const std::set<std::string> kStayChinese = {"请输入", "中止", "重试", "是", "否", "忽略"};
  const pugi::xml_document en = Load("translator/en.xml");
  std::vector<std::string> files = LayoutFiles();
  for (const std::string& m : MenuFiles()) files.push_back(m);
  int checked = 0;
  for (const std::string& file : files) {
    SCOPED_TRACE(file);
    const pugi::xml_document doc = Load(file);
    ForEachElement(doc, [&](const pugi::xml_node& e) {
      for (const std::string& text : {std::string(e.child_value()), std::string(e.attribute("tip").value()),
                                      std::string(e.attribute("title").value())}) {
        const bool ascii = std::all_of(text.begin(), text.end(), [](char ch) { return (ch & 0x80) == 0; });
        if (text.empty() || ascii || kStayChinese.count(text)) continue;
        ++checked;
        EXPECT_NE(Translate(en, "", text.c_str()), nullptr) << "no English for \"" << text << "\"";
      }
    });
  }
  EXPECT_GT(checked, 20);
}

}  // namespace qz4
