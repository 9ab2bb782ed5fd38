// Writes the benchmark inputs: make_inputs DIR [MiB...] (default 1 16 256). For each size two
// files, short-<n>M.txt with lines of about 10 bytes and typical-<n>M.txt with about 60.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/linelist/InputText.h"
#include "platform/core/runtime/Exceptions.h"
#include "platform/core/runtime/TextFile.h"

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: make_inputs DIR [MiB...]\n");
    return 2;
  }
  std::string dir = argv[1];
  std::vector<long> sizes;
  for (int i = 2; i < argc; ++i) sizes.push_back(std::strtol(argv[i], nullptr, 10));
  if (sizes.empty()) sizes = {1, 16, 256};
  try {
    for (long mib : sizes) {
      for (auto [name, line] : {std::pair{"short", 10}, std::pair{"typical", 60}}) {
        std::string path = dir + "/" + name + "-" + std::to_string(mib) + "M.txt";
        std::string text = benchinput::MakeText(static_cast<std::size_t>(mib) << 20, line);
        platform::TextFile file(path);
        file.Rewrite();
        file.Write(text);
        file.Close();
        std::printf("%s\n", path.c_str());
      }
    }
  } catch (const platform::Exception& e) {
    std::fprintf(stderr, "make_inputs: %s\n", e.what());
    return 1;
  }
  return 0;
}
