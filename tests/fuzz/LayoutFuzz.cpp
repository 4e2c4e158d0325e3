// Layouts with the position notation, styles and skins: any text builds something or
// nothing, never a crash. The input is UI definitions and a layout, split at the first NUL.
#include <QApplication>
#include <QBuffer>
#include <QImage>
#include <cstdint>
#include <memory>
#include <string_view>

#include "base/Log.h"
#include "kit/App.h"
#include "kit/LayoutBuilder.h"
#include "kit/Res.h"
#include "kit/Window.h"

namespace {

QByteArray SmallPng() {
  QImage img(12, 12, QImage::Format_ARGB32);
  img.fill(Qt::blue);
  QByteArray bytes;
  QBuffer buf(&bytes);
  buf.open(QIODevice::WriteOnly);
  img.save(&buf, "PNG");
  return bytes;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  static QApplication app(*argc, *argv);
  qz4::log::SetStderrEnabled(false);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace qz4;
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::size_t cut = input.find('\0');
  const std::string_view uidef = cut == std::string_view::npos ? std::string_view() : input.substr(0, cut);
  const std::string_view layout = cut == std::string_view::npos ? input : input.substr(cut + 1);

  SApplication app;
  auto mem = std::make_unique<CMemResProvider>();
  mem->Add("uidef", "XML_INIT", QByteArray(uidef.data(), static_cast<qsizetype>(uidef.size())));
  mem->Add("img", "btn", SmallPng());
  app.Res().AddProvider(std::move(mem));
  app.LoadDefinitions("UIDEF:XML_INIT");
  SWindow root(app);
  root.resize(400, 300);
  if (BuildFromXmlText(app, &root, layout) != nullptr) {
    root.resize(397, 211);  // lays the children out again at another size
    root.grab();            // and paints them
  }
  return 0;
}
