/*
 * Finds the default key map and merges a list of key map files into one map. Files are read in the
 * order given, so the last one that names a code decides its key.
 */
#include "input/RcKeymapFiles.h"

#include <filesystem>
#include <system_error>

namespace remote {

namespace {

constexpr char kDefaultRcKeymap[] = "velquon.toml";

}  // namespace

std::string defaultRcKeymapPath() {
  namespace fs = std::filesystem;
  std::error_code error;
  // A link that cannot be read only drops the directory beside the program; the two configured
  // ones are still tried, in order.
  const fs::path program = fs::read_symlink("/proc/self/exe", error);
  std::vector<fs::path> directories;
  if (!error)
    directories.push_back(program.parent_path() / ".." / VELQUON_INSTALL_DATADIR / "velquon" /
                          "rc_keymaps");
  directories.emplace_back(VELQUON_SOURCE_KEYMAP_DIR);
  directories.emplace_back(VELQUON_INSTALLED_KEYMAP_DIR);
  for (const fs::path& directory : directories) {
    const fs::path file = directory / kDefaultRcKeymap;
    // With the error argument, a missing or inaccessible directory counts as no file instead of
    // throwing, and the search goes on.
    if (fs::is_regular_file(file, error))
      return fs::weakly_canonical(file, error).lexically_normal().string();
  }
  throw RcKeymapError(std::string("the default key map ") + kDefaultRcKeymap +
                      " is not installed in " + VELQUON_INSTALLED_KEYMAP_DIR +
                      "; name one with --keymap FILE");
}

RcKeymap loadRcKeymapFiles(std::vector<std::string> files, RouteMap* routes,
                           std::vector<std::string>& read, std::vector<std::string>& notes) {
  if (files.empty()) files.push_back(defaultRcKeymapPath());
  RcKeymap map;
  for (const std::string& file : files) {
    readRcKeymapFile(file, map, notes, routes);
    read.push_back(file);
  }
  return map;
}

}  // namespace remote
