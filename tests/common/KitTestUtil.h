#pragma once

#include <QApplication>
#include <QByteArray>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "kit/App.h"
#include "kit/Res.h"

namespace qz4::test {

// The QApplication of the test program (made by QtTestMain.cpp).
inline QApplication& QtApp() { return *static_cast<QApplication*>(QCoreApplication::instance()); }

struct Fixture {
  const char* type;
  const char* name;
  std::string content;
};

// An application whose resources are the given fixtures.
inline std::unique_ptr<SApplication> MakeApp(const std::vector<Fixture>& fixtures) {
  QtApp();
  auto app = std::make_unique<SApplication>();
  auto mem = std::make_unique<CMemResProvider>();
  for (const auto& f : fixtures) mem->Add(f.type, f.name, QByteArray::fromStdString(f.content));
  app->Res().AddProvider(std::move(mem));
  return app;
}

// An application on the shipped, compiled-in resource set, set up as the program does.
inline std::unique_ptr<SApplication> MakeShippedApp(const char* translator = "cn") {
  QtApp();
  auto app = std::make_unique<SApplication>();
  app->Res().AddProvider(std::make_unique<CQrcResProvider>());
  app->LoadDefinitions("UIDEF:XML_INIT");
  app->LoadTranslator(translator);
  app->LoadMessageBoxTemplate("LAYOUT:XML_MSGBOX");
  return app;
}

}  // namespace qz4::test
