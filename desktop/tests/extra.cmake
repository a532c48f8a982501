# --- service: the HTTPS test server (cpp-httplib with OpenSSL) -------------------
# Used by the service client's tests and by the service rows' tests in test_app.
pkg_check_modules(HTTPLIB REQUIRED IMPORTED_TARGET cpp-httplib)
foreach(target IN ITEMS test_service test_app)
  if(TARGET ${target})
    target_link_libraries(${target} PRIVATE PkgConfig::HTTPLIB OpenSSL::SSL OpenSSL::Crypto)
  endif()
endforeach()
if(TARGET test_service)
  target_compile_definitions(test_service PRIVATE
    VORNA_TEST_CA_BUNDLE="${VORNA_CA_BUNDLE}" VORNA_TEST_SERVICE_ORIGIN="${VORNA_SERVICE_ORIGIN}")
endif()
# --- end service ------------------------------------------------------------------
