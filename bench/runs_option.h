#pragma once
// The one option every benchmark takes: how many runs of each chain to time.

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>

namespace ethconf::bench {

// The count given as "--runs N", or the fallback without arguments; empty, with the reason on
// stderr, when the arguments are anything else.
inline std::optional<int> RunsOption(int argc, char** argv, const char* tool, int fallback) {
  int runs = fallback;
  if (argc == 3 && std::strcmp(argv[1], "--runs") == 0) {
    runs = std::atoi(argv[2]);
  } else if (argc != 1) {
    std::fprintf(stderr, "Usage: %s [--runs N]\n", tool);
    return std::nullopt;
  }
  if (runs < 1) {
    std::fprintf(stderr, "%s: --runs needs a number from 1 up\n", tool);
    return std::nullopt;
  }
  return runs;
}

}  // namespace ethconf::bench
