# --- service: compiled-in root authorities --------------------------------------
# service/settings.cpp pulls the PEM bundle named by VORNA_CA_BUNDLE into the
# program with the assembler's .incbin; it is rebuilt when the bundle changes.
set_source_files_properties(${VORNA_SRC}/service/settings.cpp PROPERTIES
  OBJECT_DEPENDS "${VORNA_CA_BUNDLE}"
  COMPILE_DEFINITIONS "VORNA_CA_BUNDLE_PATH=\"${VORNA_CA_BUNDLE}\"")
# --- end service ----------------------------------------------------------------
# --- embedded page files and default window icon ----------------------------------
# vorna-assetgen compresses every file under src/ into the asset table and turns
# the default window icon's raw RGBA pixels into a byte array; both generated
# sources go into vorna_core. Adding a page file re-runs the configure step (glob),
# changing one rebuilds the table.
add_executable(vorna-assetgen ${CMAKE_CURRENT_SOURCE_DIR}/tools/assetgen.cpp)
target_link_libraries(vorna-assetgen PRIVATE PkgConfig::BROTLI OpenSSL::Crypto)
set(VORNA_PAGE_DIR ${PROJECT_SOURCE_DIR}/src)
file(GLOB_RECURSE VORNA_PAGE_FILES CONFIGURE_DEPENDS LIST_DIRECTORIES false
  RELATIVE ${VORNA_PAGE_DIR} ${VORNA_PAGE_DIR}/*)
list(SORT VORNA_PAGE_FILES)
list(TRANSFORM VORNA_PAGE_FILES PREPEND ${VORNA_PAGE_DIR}/ OUTPUT_VARIABLE VORNA_PAGE_PATHS)
add_custom_command(OUTPUT ${VORNA_GEN}/embedded_assets.cpp
  COMMAND vorna-assetgen assets ${VORNA_GEN}/embedded_assets.cpp ${VORNA_PAGE_DIR} ${VORNA_PAGE_FILES}
  DEPENDS vorna-assetgen ${VORNA_PAGE_PATHS}
  COMMENT "Compressing the page files into the asset table"
  VERBATIM)
set(VORNA_ICON_RGBA ${CMAKE_CURRENT_SOURCE_DIR}/icons/icon-256.rgba)
add_custom_command(OUTPUT ${VORNA_GEN}/default_icon.cpp
  COMMAND vorna-assetgen blob ${VORNA_GEN}/default_icon.cpp default_icon_rgba ${VORNA_ICON_RGBA}
  DEPENDS vorna-assetgen ${VORNA_ICON_RGBA}
  COMMENT "Embedding the default window icon"
  VERBATIM)
list(APPEND VORNA_CORE_EXTRA ${VORNA_GEN}/embedded_assets.cpp ${VORNA_GEN}/default_icon.cpp)
# --- end embedded page files ----------------------------------------------------
