/*
 * Resolves a typed name in a fixed order: a short run of digits is an id, then the text is tried
 * as a built-in key, and what is left is checked as a file path. The id and key branches get their
 * record from the catalogue, while ResolveFile builds a custom one from the path after asking the
 * file system about it. Each refusal fills `error` and leaves the caller's record as it was.
 */
#include "effects/ResolveEffect.h"

#include <sys/stat.h>
#include <unistd.h>

#include "base/Text.h"

namespace qz4 {
namespace {

// Nine digits at most keep the value below 1,000,000,000, so ToNumber cannot overflow an int. A
// longer run of digits goes on to the key and path branches.
bool IsEffectNumber(std::u16string_view text) {
  if (text.empty() || text.size() > 9) return false;
  for (char16_t c : text)
    if (c < u'0' || c > u'9') return false;
  return true;
}

int ToNumber(std::u16string_view digits) {
  int n = 0;
  for (char16_t c : digits) n = n * 10 + (c - u'0');
  return n;
}

// The last path component without its extension, as the add dialog offers it.
std::u16string_view BaseName(std::u16string_view path) {
  const std::size_t slash = path.find_last_of(u'/');
  std::u16string_view name = slash == std::u16string_view::npos ? path : path.substr(slash + 1);
  const std::size_t dot = name.find_last_of(u'.');
  // A leading dot is kept: "/a/b.c.mp3" gives "b.c", but "/a/.mp3" stays ".mp3" instead of
  // becoming empty.
  if (dot != std::u16string_view::npos && dot > 0) name = name.substr(0, dot);
  return name;
}

ResolveStatus ResolveFile(std::u16string_view text, EffectRecord& record, std::string& error) {
  const std::string path = ToUtf8(text);
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) {
    error = path + " is neither an effect nor a readable file";
    return ResolveStatus::kMissingFile;
  }
  if (!S_ISREG(st.st_mode)) {
    error = path + " is not a regular file";
    return ResolveStatus::kNotRegularFile;
  }
  if (access(path.c_str(), R_OK) != 0) {
    error = path + " cannot be read";
    return ResolveStatus::kUnreadableFile;
  }
  // Built in a local and copied out at the end, so a path that is too long leaves `record`
  // untouched.
  EffectRecord file;
  file.kind = kEffectCustom;
  if (!CopyToFixed(file.source, text)) {
    // A cut path would name another file.
    error = path + ": the path is longer than an effect can hold (259 characters)";
    return ResolveStatus::kPathTooLong;
  }
  CopyToFixed(file.name, BaseName(text));
  // Never leave half of a surrogate pair at the end of a cut name.
  const std::size_t last = FixedView(file.name).size();
  if (last > 0 && file.name[last - 1] >= 0xD800 && file.name[last - 1] <= 0xDBFF) file.name[last - 1] = u'\0';
  record = file;
  return ResolveStatus::kResolved;
}

}  // namespace

ResolveStatus ResolveEffect(std::u16string_view text, std::span<const EffectRecord> customEffects, EffectRecord& record,
                            std::string& error) {
  error.clear();
  if (text.empty()) {
    error = "no effect named";
    return ResolveStatus::kNothingNamed;
  }
  if (IsEffectNumber(text)) {
    const int id = ToNumber(text);
    EffectRecord found;
    LookupEffect(id, found, customEffects);
    // An empty source is the sign that the id names no effect.
    if (FixedView(found.source).empty()) {
      error = "no effect has the id " + ToUtf8(text);
      return ResolveStatus::kNoSuchEffect;
    }
    record = found;
    return ResolveStatus::kResolved;
  }
  const int id = FindEffectIdByKey(text);
  if (id >= 0) {
    LookupEffect(id, record);
    return ResolveStatus::kResolved;
  }
  return ResolveFile(text, record, error);
}

}  // namespace qz4
