// Argument conversion of every page command: any JSON value as a call's
// arguments, read with each row's own parameter list (the body never runs: the
// real ones would write files, start processes or call the service). A conversion
// either passes or answers "invalid args `<key>` for command `<command>`: ...".
#include <string>

#include "app/commands.hpp"
#include "fuzz_support.hpp"

using namespace vorna;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Json args = Json::parse(fuzz::text_of(data, size), nullptr, false);
  if (args.is_discarded()) return 0;
  for (const CommandRow& row : command_rows()) {
    auto rejected = row.check_args(args);
    if (!rejected) continue;
    fuzz::check(rejected->starts_with("invalid args `"), "a rejection names the argument");
    fuzz::check(rejected->find("` for command `" + row.name + "`: ") != std::string::npos,
                "a rejection names the command");
  }
  return 0;
}
