/*
 * Works out where the program's files live and creates the folders it writes to. Locations come
 * from the running executable, the XDG variables, the home folder or TMPDIR, and candidates are
 * listed in order of preference. The functions that yield one folder or file mostly report failure
 * as an empty string, which callers have to test before appending a name, or the result would
 * point into the root folder.
 */
#include "Paths.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/Log.h"
#include "base/RegularFile.h"

#ifndef QZ4_DATA_FROM_BIN
#error "QZ4_DATA_FROM_BIN names the data folder relative to the programs' folder"
#endif

namespace qz4 {

std::string ProgramFolder() {
  char buf[4096];
  // readlink does not terminate the buffer, so the string is built from the returned length.
  const ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return {};
  std::string path(buf, static_cast<std::size_t>(n));
  const auto slash = path.rfind('/');
  if (slash == std::string::npos) return {};
  // A program directly under the root, such as "/app", gives "/" and not an empty string, which
  // would mean unknown.
  return path.substr(0, slash == 0 ? 1 : slash);
}

bool MakeFolders(const std::string& path, unsigned mode) {
  if (path.empty()) return false;
  std::string::size_type pos = 0;
  while (true) {
    // Searching from pos + 1 steps over a leading slash: "/a/b" makes "/a", then "/a/b".
    pos = path.find('/', pos + 1);
    const std::string prefix = path.substr(0, pos);
    // EEXIST is accepted for plain files too; the stat after the loop decides whether the full
    // path is a folder.
    if (!prefix.empty() && mkdir(prefix.c_str(), static_cast<mode_t>(mode)) != 0 && errno != EEXIST) return false;
    if (pos == std::string::npos) break;
  }
  struct stat st {};
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

namespace {

// An XDG base folder: the variable when it holds an absolute path (the XDG rules say
// to ignore a relative one), else `fallback` under the home folder. Empty without a home.
std::string XdgBase(const char* variable, const char* fallback) {
  std::string base;
  if (const char* xdg = std::getenv(variable); xdg && xdg[0] == '/') {
    base = xdg;
  } else {
    const char* home = std::getenv("HOME");
    std::string h = home && home[0] ? home : "";
    if (h.empty()) {
      // The user database stands in when HOME is unset or empty. The record lies in static
      // storage, so the path is copied at once.
      if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir) h = pw->pw_dir;
    }
    if (h.empty()) return {};
    base = h + "/" + fallback;
  }
  while (base.size() > 1 && base.back() == '/') base.pop_back();
  return base;
}

}  // namespace

std::string DataFolderPath() {
  const std::string base = XdgBase("XDG_DATA_HOME", ".local/share");
  return base.empty() ? std::string() : base + "/LumarekQz4";
}

std::string ConfigHomePath() { return XdgBase("XDG_CONFIG_HOME", ".config"); }

std::string DataFolder() {
  std::string folder = DataFolderPath();
  if (folder.empty() || !MakeFolders(folder, 0700)) return {};
  return folder;
}

std::string TempFolder() {
  const char* tmp = std::getenv("TMPDIR");
  std::string t = tmp && tmp[0] ? tmp : "/tmp";
  while (t.size() > 1 && t.back() == '/') t.pop_back();
  return t;
}

namespace {

bool IsOwnPrivateFolder(const std::string& path) {
  struct stat st {};
  // lstat does not follow a link, so a link to a good folder is refused. The mask 07777 includes
  // the setuid, setgid and sticky bits, so the mode must be 0700 exactly.
  return lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == geteuid() && (st.st_mode & 07777) == 0700;
}

}  // namespace

std::string PrivateFolderIn(const std::string& parent, std::string_view name) {
  const std::string base = parent + "/" + std::string(name);
  const std::string own = base + "-" + std::to_string(geteuid());
  // A folder made here is ours alone; the umask may have taken bits that are wanted.
  if (mkdir(own.c_str(), 0700) == 0 && chmod(own.c_str(), 0700) != 0)
    QZ4_LOG("cannot set the mode of %s: %s", own.c_str(), std::strerror(errno));
  // Checked whether mkdir made the folder or failed, since a failure may just mean that an earlier
  // run left it there.
  if (IsOwnPrivateFolder(own)) return own;
  QZ4_LOG_INFO("%s is not a private folder of this user; making a new one", own.c_str());
  std::string fresh = base + "-XXXXXX";
  // mkdtemp replaces the six X characters inside the string itself and creates the folder with
  // mode 0700, so the name is both new and owned by this user.
  if (!mkdtemp(fresh.data())) {
    QZ4_LOG("cannot make a folder in %s: %s", parent.c_str(), std::strerror(errno));
    return {};
  }
  return fresh;
}

std::vector<std::string> ShippedDataFolders(const std::string& programFolder) {
  if (programFolder.empty()) return {};
  // The executable's path has its links resolved, so folding ".." lexically is exact.
  std::string data = (std::filesystem::path(programFolder) / QZ4_DATA_FROM_BIN).lexically_normal().string();
  while (data.size() > 1 && data.back() == '/') data.pop_back();
  return {data, programFolder};
}

std::string FindShippedFile(std::string_view name, const std::string& programFolder) {
  const std::vector<std::string> folders = ShippedDataFolders(programFolder);
  if (folders.empty()) return {};
  std::string found = FirstRegularFile(folders, name);
  // With nothing found, the first folder is the installed data folder, so the returned path may
  // name a file that does not exist.
  return found.empty() ? folders.front() + "/" + std::string(name) : found;
}

std::vector<std::string> DeviceIdsFolders(const std::string& programFolder, const std::string& configHome,
                                          const std::string& systemFolder) {
  std::vector<std::string> folders;
  if (!programFolder.empty()) folders.push_back(programFolder);
  // Without the test an empty configHome would turn into "/LumarekQz4" in the root folder.
  if (!configHome.empty()) folders.push_back(configHome + "/LumarekQz4");
  if (!systemFolder.empty()) folders.push_back(systemFolder);
  return folders;
}

std::string FirstRegularFile(const std::vector<std::string>& folders, std::string_view name) {
  for (const std::string& folder : folders) {
    // The root folder already ends in a slash; dropping it gives "/name" where joining would give
    // "//name".
    std::string path = (folder == "/" ? std::string() : folder) + "/" + std::string(name);
    if (IsRegularFile(path)) return path;
  }
  return {};
}

}  // namespace qz4
