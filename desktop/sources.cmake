# The modules' source files, relative to each module's folder under src/: read by
# the Linux build (desktop/CMakeLists.txt) and the Windows cross-build
# (desktop/windows/CMakeLists.txt). A list ending in _SOURCES builds on both; the
# others name what one system builds besides. The Windows build leaves out what
# needs a library that has no mingw-w64 build on Debian: libcurl and ICU (the
# service client), Brotli (the asset table, the generated page and icon) and
# WebKitGTK (the window shell's backend). ICU, which the URL parser uses for
# international host names on Linux, is replaced there by the system's own
# IdnToAscii, called through the platform layer (windows/idna.cpp).

set(VORNA_COMMON_SOURCES args.cpp json.cpp open_address.cpp runtime.cpp text.cpp url.cpp)

set(VORNA_PLATFORM_SOURCES console_rules.cpp temporary_names.cpp text_rules.cpp windows_rules.cpp)
set(VORNA_PLATFORM_POSIX
  posix/console.cpp posix/environment.cpp posix/files.cpp posix/home.cpp posix/memory.cpp posix/net.cpp
  posix/open_url.cpp posix/process.cpp posix/thread.cpp)
set(VORNA_PLATFORM_WINDOWS
  windows/environment.cpp windows/files.cpp windows/home.cpp windows/idna.cpp windows/net.cpp windows/open_url.cpp
  windows/process.cpp)

# The product's per-user API key file, which the service client and the setup
# report both read; the rest of the module is headers.
set(VORNA_PRODUCT_SOURCES key_file.cpp)

# The client's requests need libcurl and ICU; the settings (settings.cpp) are a
# library of their own (vorna_settings below).
set(VORNA_SERVICE_CLIENT api.cpp commands.cpp http.cpp visibility.cpp)

set(VORNA_WORKSPACE_SOURCES
  agent_files.cpp discovery.cpp session.cpp session_rules.cpp setup.cpp skills.cpp)

# The window shell's pure parts (no GTK); the asset table needs Brotli.
set(VORNA_SHELL_SOURCES
  access.cpp app.cpp bridge_message.cpp events.cpp origin.cpp package.cpp page_api.cpp plugins.cpp)
set(VORNA_SHELL_ASSETS assets.cpp)

# The command table with its immediate, deep-link and workspace rows. The service
# rows need the service client; the application context needs the generated page
# and icon, and carries the access list.
set(VORNA_APP_SOURCES
  deep_links.cpp dispatch.cpp immediate.cpp package.cpp rows_deep_link.cpp rows_workspace.cpp)
set(VORNA_APP_SERVICE_ROWS rows_service.cpp)
set(VORNA_APP_CONTEXT access_list.cpp context.cpp)

# The window shell's GTK + WebKitGTK backend (Linux only).
set(VORNA_SHELL_GTK
  application.cpp automation.cpp bridge.cpp dialog.cpp navigation.cpp origin.cpp window.cpp window_plugin.cpp)

# vorna_settings(<target> <source> <origin> <PEM bundle> <silence limit in seconds>)
# The compiled-in service settings: the origin, the silence limit and the root
# authorities, which settings.cpp pulls in with the assembler's .incbin (so the
# object depends on the bundle by name). They are a library of their own that
# each program links, never a part of a module: the program, the harness and the
# suites link the configured ones (vorna_settings_configured), the end-to-end
# tests' variant of the program its own, from the same objects otherwise. The
# source is compiled on its own, never in a unity unit, with its target's values.
function(vorna_settings target source origin bundle silence)
  add_library(${target} STATIC ${source})
  set_target_properties(${target} PROPERTIES UNITY_BUILD OFF)
  target_link_libraries(${target} PUBLIC vorna_service)
  target_compile_definitions(${target} PRIVATE VORNA_CA_BUNDLE_PATH="${bundle}" VORNA_SERVICE_ORIGIN="${origin}"
    VORNA_SILENCE_LIMIT_SECONDS=${silence})
  set_source_files_properties(${source} PROPERTIES OBJECT_DEPENDS "${bundle}")
endfunction()

# What the program takes from the configuration, for both builds: the service
# settings (vorna_settings_configured) and the version. Called where
# vorna_service and vorna_app are declared.
function(vorna_configured_values)
  vorna_settings(vorna_settings_configured ${VORNA_SRC}/service/settings.cpp "${VORNA_SERVICE_ORIGIN}"
    "${VORNA_CA_BUNDLE}" "${VORNA_SILENCE_LIMIT_SECONDS}")
  target_compile_definitions(vorna_app PRIVATE VORNA_VERSION="${PROJECT_VERSION}")
endfunction()
