/*
 * Picks the data.dat to use and reads the two USB ids from it.
 */
#include "shell/settings/DeviceIds.h"

#include "base/Paths.h"
#include "shell/settings/ProfileFile.h"

namespace qz4 {

std::string DeviceIdsPath() {
  return FirstRegularFile(DeviceIdsFolders(ProgramFolder(), ConfigHomePath()), "data.dat");
}

bool ReadDeviceIds(const std::string& path, int& vid, int& pid) {
  CProfileFile file;
  const bool read = !path.empty() && file.Load(path) == ReadResult::kRead;
  // After an empty path or a failed load the profile is empty, so both calls return their
  // defaults.
  vid = file.GetInt(u"Config", u"vid", kDefaultVendorId);
  pid = file.GetInt(u"Config", u"pid", kDefaultProductId);
  return read;
}

}  // namespace qz4
