/*
 * Presents the hidraw backend and, when a folder is given, the virtual card backend as a single
 * IHidBackend. Enumerate collects paths from each in the order they were added, and Open uses
 * Serves to find the backend for a path, so no record of a path's origin is kept.
 */
#include <cstdlib>
#include <memory>
#include <vector>

#include "platform/hid/HidBackend.h"
#include "platform/hid/HidrawBackend.h"
#include "platform/hid/VirtualCardBackend.h"

namespace qz4 {

namespace {

// Several backends seen as one: enumeration in their order, a path goes to the
// backend that serves it.
class CBackendSet final : public IHidBackend {
 public:
  void Add(std::unique_ptr<IHidBackend> backend) { m_backends.push_back(std::move(backend)); }

  void Enumerate(std::uint16_t vid, std::uint16_t pid, std::vector<std::string>& paths) override {
    for (auto& b : m_backends) b->Enumerate(vid, pid, paths);
  }
  bool Serves(const std::string& path) const override {
    for (const auto& b : m_backends)
      if (b->Serves(path)) return true;
    return false;
  }
  HidOpenResult Open(const std::string& path) override {
    // The first backend that serves the path decides: if its Open fails, that result is returned
    // and no other is tried.
    for (auto& b : m_backends)
      if (b->Serves(path)) return b->Open(path);
    return {};
  }

 private:
  std::vector<std::unique_ptr<IHidBackend>> m_backends;
};

}  // namespace

std::unique_ptr<IHidBackend> MakeHidBackend(const std::string& virtualCardsFolder) {
  auto set = std::make_unique<CBackendSet>();
  set->Add(std::make_unique<CHidrawBackend>());
  if (!virtualCardsFolder.empty()) set->Add(std::make_unique<CVirtualCardBackend>(virtualCardsFolder));
  return set;
}

std::string VirtualCardsFolderFromEnv() {
  const char* folder = std::getenv("QZ4_VIRTUAL_CARDS");
  // A std::string must not be built from a null pointer.
  return folder != nullptr ? folder : "";
}

}  // namespace qz4
