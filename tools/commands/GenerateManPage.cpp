// velquon_man_page TEMPLATE PAGE: writes the manual page velquon(1) from its template, with the
// synopsis and the lists of commands, options and script commands made from the command table
// (ManPageSections.h). Run by the build.

#include "tools/commands/ManPageSections.h"

#include <cstdio>
#include <fstream>
#include <sstream>
#include <stdexcept>

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s TEMPLATE PAGE\n", argv[0]);
    return 2;
  }
  std::ifstream input(argv[1]);
  std::stringstream page;
  page << input.rdbuf();
  if (!input) {
    std::fprintf(stderr, "%s: cannot read %s\n", argv[0], argv[1]);
    return 1;
  }
  try {
    const std::string text = tool::fillManPageTemplate(page.str());
    std::ofstream output(argv[2], std::ios::binary | std::ios::trunc);
    output << text;
    output.close();
    if (!output) throw std::runtime_error(std::string("cannot write ") + argv[2]);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "%s: %s: %s\n", argv[0], argv[1], error.what());
    std::remove(argv[2]);
    return 1;
  }
  return 0;
}
