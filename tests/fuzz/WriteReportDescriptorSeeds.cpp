// Writes the report descriptor samples of the parser's tests into a directory, one file each, as
// the seed corpus of the parser's fuzzer.
#include "tests/backends/usb/ReportDescriptorSamples.h"

#include <cstdio>
#include <filesystem>
#include <fstream>

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s DIRECTORY\n", argv[0]);
    return 2;
  }
  const std::filesystem::path dir = argv[1];
  std::filesystem::create_directories(dir);
  for (const ReportDescriptorSample& sample : reportDescriptorSamples()) {
    std::ofstream out(dir / sample.name, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(sample.bytes.data()),
              static_cast<std::streamsize>(sample.bytes.size()));
    if (!out) {
      std::fprintf(stderr, "cannot write %s\n", (dir / sample.name).c_str());
      return 1;
    }
  }
  return 0;
}
