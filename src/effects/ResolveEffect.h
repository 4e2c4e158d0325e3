#pragma once

#include <span>
#include <string>
#include <string_view>

#include "effects/EffectCatalogue.h"

namespace qz4 {

// Turns what a user names an effect by into its record, by one set of rules for every
// caller:
//   - 1 to 9 decimal digits: an effect id, built-in (3600...) or custom (6000 + index
//     into `customEffects`);
//   - a built-in effect's key in any case ("zcr_ccyx", "ZCR_CCYX");
//   - anything else: the path of a regular file, taken as a custom effect (kind 1, the
//     path as source, the file's base name as name).
// Anything but kResolved comes with a one-line English `error`. Nothing is opened.
enum class ResolveStatus {
  kResolved,
  kNothingNamed,    // empty text
  kNoSuchEffect,    // an id that names no effect
  kMissingFile,     // neither an effect nor an existing file
  kNotRegularFile,  // a folder, FIFO, device...: a FIFO would block its reader
  kUnreadableFile,
  kPathTooLong,  // a record holds 259 units; a cut path would name another file
};

ResolveStatus ResolveEffect(std::u16string_view text, std::span<const EffectRecord> customEffects, EffectRecord& record,
                            std::string& error);

}  // namespace qz4
