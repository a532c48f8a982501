// The setup report the page asks for at boot and in the setup wizard.
#include "platform/platform.hpp"
#include "product/key_file.hpp"
#include "product/product.hpp"
#include "workspace/workspace.hpp"

namespace vorna::workspace {

namespace {

// A test that fails in any way counts as false.
template <class Test>
bool holds(Test test) {
  try {
    return test();
  } catch (...) {
    return false;
  }
}

}  // namespace

Json check_setup() {
  bool claude_installed = holds([] { return find_claude_cli().has_value(); });
  bool api_key_configured = holds([] { return product::read_api_key().has_value(); });
  bool brand_configured = holds([] {
    return platform::path_exists(home_or_empty() / platform::path_from_text(product::folder) /
                                 platform::path_from_text(product::brand_file));
  });
  Json report = Json::object();
  report["claude_installed"] = claude_installed;
  report["api_key_configured"] = api_key_configured;
  report["brand_configured"] = brand_configured;
  report["ready"] = claude_installed && api_key_configured;
  return report;
}

}  // namespace vorna::workspace
