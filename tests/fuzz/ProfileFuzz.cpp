// The profile codec: whatever it reads, what it writes reads back to the same document.
#include <cstdint>
#include <vector>

#include "FuzzSupport.h"
#include "base/Log.h"
#include "shell/settings/ProfileFile.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace qz4;
  log::SetStderrEnabled(false);
  CProfileFile first;
  first.Parse({data, size});
  const std::vector<std::uint8_t> once = first.Serialize();
  CProfileFile second;
  second.Parse(once);
  // Lone surrogates are kept as read (they stand for bytes of a foreign file name), so
  // the text may still report them as damage; what matters is that nothing changes.
  if (second.Serialize() != once) fuzz::Fail("serialize, parse, serialize changed the text");

  // Every value reads the same from both documents.
  for (const char16_t* section : {u"Config", u"HotKey", u"DIY", u"DIYPath"}) {
    first.ForEachKey(section, [&](std::u16string_view key, std::u16string_view value) {
      std::u16string_view again;
      if (!second.FindValue(section, key, again) || again != value) fuzz::Fail("a value changed in the round trip");
    });
  }
  return 0;
}
