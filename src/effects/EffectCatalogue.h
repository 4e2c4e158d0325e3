#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace qz4 {

// One effect, copied by value. All zero is the "empty" record: it names no clip.
struct EffectRecord {
  std::int32_t kind = 0;      // 0 = built-in clip, 1 = custom MP3 file
  char16_t name[25] = {};     // display name, zero-terminated
  char16_t source[260] = {};  // resource key (built-in) or full file path (custom)
};

enum EffectKind : std::int32_t { kEffectBuiltIn = 0, kEffectCustom = 1 };

// Id ranges of the panel's pages.
inline constexpr int kFirstEffectId = 3600;
inline constexpr int kLastEffectId = 6999;
inline constexpr int kFirstCustomId = 6000;
inline constexpr int kMaxCustomEffects = 1000;
inline constexpr int kAddButtonId = 10000;

struct BuiltInEffect {
  const char16_t* key;      // lower-case resource key, e.g. u"zcr_ccyx"
  const char16_t* name;     // Chinese name
  const char16_t* english;  // English display, or nullptr when the name is shown
};

struct EffectPage {
  const char16_t* title;   // source text of the tab title
  const char* scrollView;  // name of the page's scroll view
  int firstId;
  std::span<const BuiltInEffect> effects;  // empty for the custom page
};

// The six pages in tab order; page 5 is the custom page.
std::span<const EffectPage> EffectPages();

inline bool IsEffectId(int id) { return id >= kFirstEffectId && id <= kLastEffectId; }

// Fills `record` for `id`; leaves it untouched for ids that name nothing. Custom ids
// (6000 + index) copy the record at that index of `customEffects`. Always true.
bool LookupEffect(int id, EffectRecord& record, std::span<const EffectRecord> customEffects = {});

// Id of the built-in effect with this key (any case), or -1.
int FindEffectIdByKey(std::u16string_view key);

}  // namespace qz4
