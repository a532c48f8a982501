#include "service/settings.hpp"

// The root authorities trusted by the service client, taken from the build
// machine's PEM bundle (CMake cache variable VORNA_CA_BUNDLE) and linked into the
// program, so that the operating system's certificate store is never consulted.
#ifndef VORNA_CA_BUNDLE_PATH
#error "VORNA_CA_BUNDLE_PATH must name the PEM bundle to compile in"
#endif

__asm__(
    ".pushsection .rodata\n"
    ".balign 16\n"
    "vorna_ca_bundle_begin:\n"
    ".incbin \"" VORNA_CA_BUNDLE_PATH "\"\n"
    "vorna_ca_bundle_end:\n"
    ".popsection\n");

extern "C" const char vorna_ca_bundle_begin[];
extern "C" const char vorna_ca_bundle_end[];

namespace vorna::service {

const Settings& default_settings() {
  static const Settings settings{VORNA_SERVICE_ORIGIN, std::string(vorna_ca_bundle_begin, vorna_ca_bundle_end)};
  return settings;
}

}  // namespace vorna::service
