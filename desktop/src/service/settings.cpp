#include "service/settings.hpp"

// The silence limit is a build setting too (CMake cache variable
// VORNA_SILENCE_LIMIT_SECONDS, 120 unless a test build shortens it).
// The root authorities trusted by the service client, taken from the build
// machine's PEM bundle (CMake cache variable VORNA_CA_BUNDLE) and linked into the
// program, so that the operating system's certificate store is never consulted.
#ifndef VORNA_SILENCE_LIMIT_SECONDS
#define VORNA_SILENCE_LIMIT_SECONDS 120
#endif

#ifndef VORNA_CA_BUNDLE_PATH
#error "VORNA_CA_BUNDLE_PATH must name the PEM bundle to compile in"
#endif

#ifdef _WIN32
// PE/COFF has no section stack: read-only data, then back to code.
#define VORNA_CA_SECTION_BEGIN ".section .rdata,\"dr\"\n"
#define VORNA_CA_SECTION_END ".text\n"
#else
#define VORNA_CA_SECTION_BEGIN ".pushsection .rodata\n"
#define VORNA_CA_SECTION_END ".popsection\n"
#endif

__asm__(VORNA_CA_SECTION_BEGIN
        ".balign 16\n"
        "vorna_ca_bundle_begin:\n"
        ".incbin \"" VORNA_CA_BUNDLE_PATH
        "\"\n"
        "vorna_ca_bundle_end:\n" VORNA_CA_SECTION_END);

extern "C" const char vorna_ca_bundle_begin[];
extern "C" const char vorna_ca_bundle_end[];

namespace vorna::service {

const Settings& default_settings() {
  static_assert(VORNA_SILENCE_LIMIT_SECONDS > 0, "the silence limit is a positive number of seconds");
  static const Settings settings{VORNA_SERVICE_ORIGIN, std::string(vorna_ca_bundle_begin, vorna_ca_bundle_end),
                                 std::chrono::seconds(VORNA_SILENCE_LIMIT_SECONDS)};
  return settings;
}

}  // namespace vorna::service
