// Prints the URL parser's answer for each file named on the command line, one
// JSON line each: {"file", "result": "ok" | "failure", "href"}. The
// differential run (oracle/compare.js) sets these beside the reference parser's.
#include <fstream>
#include <iostream>
#include <sstream>

#include <nlohmann/json.hpp>

#include "common/url.hpp"

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    std::ifstream in(argv[i], std::ios::binary);
    if (!in) {
      std::cerr << "cannot read " << argv[i] << "\n";
      return 2;
    }
    std::ostringstream text;
    text << in.rdbuf();
    nlohmann::json line = {{"file", argv[i]}};
    auto url = vorna::url::parse(text.str());
    if (url) {
      line["result"] = "ok";
      line["href"] = url->href();
    } else {
      line["result"] = "failure";
    }
    std::cout << line.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) << "\n";
  }
  return 0;
}
