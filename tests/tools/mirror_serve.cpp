// quarrytide-mirror: serves the tests' loopback mirror of the game vendor's
// hosts, for trying the headless driver by hand without the internet.
//
//   quarrytide-mirror ENDPOINTS_FILE VERSION_JSON...
//
// Builds the mirror from the given real version documents, serves it on
// 127.0.0.1, writes the endpoints file for `quarrytide-driver --endpoints`,
// prints the base URL and serves until its standard input ends.

#include <cstdio>
#include <iostream>
#include <string>

#include "support/mirror.hpp"

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s ENDPOINTS_FILE VERSION_JSON...\n", argv[0]);
    return 2;
  }
  qt::test::MirrorSpec spec;
  for (int i = 2; i < argc; ++i) spec.versions.emplace_back(argv[i]);
  qt::test::LoopbackMirror mirror(spec);
  mirror.write_endpoints_file(argv[1]);
  std::printf("%s\n", mirror.base().c_str());
  std::fflush(stdout);
  std::string line;
  while (std::getline(std::cin, line)) {
  }
  return 0;
}
