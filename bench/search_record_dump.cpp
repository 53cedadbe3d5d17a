// Writes the full record of every generated search case (AutoFit,
// Auto-Expand, Auto-Reduce, and Esc at a few pumps): comparing two of these
// files shows whether a change of the engine changed any result.
//   ./build/bench/search_record_dump [rows [reference|single|parallel [case name part]]] > record.txt

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "engine/candidate_search.h"
#include "search_cases.h"

int main(int argc, char **argv) {
  const int rows = argc > 1 ? std::atoi(argv[1]) : 40;
  const char *mode = argc > 2 ? argv[2] : "parallel";
  SearchSettings().mode = std::strcmp(mode, "reference") == 0 ? SearchMode::Reference : SearchMode::Fast;
  SearchSettings().threads = std::strcmp(mode, "single") == 0 ? 1 : 0;
  const char *only = argc > 3 ? argv[3] : "";
  for (const SearchCase &c : SearchCases(rows)) {
    if (c.name.find(only) == std::string::npos) continue;
    const char *kinds[] = {"AutoFit", "Auto-Expand", "Auto-Reduce"};
    for (int k = 0; k < 3; ++k) {
      for (int esc : {-1, 1, 57, 400, 1000}) {
        std::printf("=== %s, %s, Esc %d\n%s", c.name.c_str(), kinds[k], esc,
                    RunSearchCase(c.data, static_cast<SearchKind>(k), esc).c_str());
      }
    }
  }
  return 0;
}
