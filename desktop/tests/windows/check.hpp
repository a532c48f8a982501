#pragma once
// A small test runner for the Windows test programs (run under Wine here):
// named cases, checks that record a failure and go on, and one closing line
// "N passed, N failed" (a case passes when none of its checks failed; a skipped
// case is shown as SKIP and counted in neither).
#include <windows.h>

#include <cstdio>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

namespace check {

struct Case {
  const char* name;
  std::function<void()> body;
};

inline std::vector<Case>& cases() {
  static std::vector<Case> all;
  return all;
}

inline int& failures() {
  static int count = 0;
  return count;
}

struct Add {
  Add(const char* name, std::function<void()> body) { cases().push_back({name, std::move(body)}); }
};

template <class T>
std::string shown(const T& value) {
  std::ostringstream out;
  if constexpr (requires { out << value; }) {
    out << value;
  } else {
    out << "(value)";
  }
  return out.str();
}

// Ends the current case as skipped, with the reason.
struct Skipped {
  std::string reason;
};
[[noreturn]] inline void skip(std::string reason) { throw Skipped{std::move(reason)}; }

inline void fail(const char* file, int line, const std::string& what) {
  ++failures();
  std::printf("  %s:%d: %s\n", file, line, what.c_str());
  std::fflush(stdout);
}

// True when the program runs under Wine rather than Windows.
inline bool under_wine() {
  HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  return ntdll && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

inline int run_all() {
  int passed = 0, failed = 0;
  for (const Case& c : cases()) {
    int before = failures();
    try {
      c.body();
    } catch (const Skipped& s) {
      std::printf("SKIP %s: %s\n", c.name, s.reason.c_str());
      std::fflush(stdout);
      continue;
    } catch (const std::exception& e) {
      fail(__FILE__, __LINE__, std::string("exception: ") + e.what());
    }
    bool ok = failures() == before;
    std::printf("%s %s\n", ok ? "PASS" : "FAIL", c.name);
    std::fflush(stdout);
    (ok ? passed : failed)++;
  }
  std::printf("%d passed, %d failed\n", passed, failed);
  return failed == 0 ? 0 : 1;
}

}  // namespace check

#define CHECK_CAT2(a, b) a##b
#define CHECK_CAT(a, b) CHECK_CAT2(a, b)
#define TEST_CASE(name)                                                          \
  static void CHECK_CAT(test_, __LINE__)();                                      \
  static check::Add CHECK_CAT(add_, __LINE__)(name, CHECK_CAT(test_, __LINE__)); \
  static void CHECK_CAT(test_, __LINE__)()

#define CHECK(cond)                                                   \
  do {                                                                \
    if (!(cond)) check::fail(__FILE__, __LINE__, "CHECK(" #cond ")"); \
  } while (0)

#define CHECK_EQ(a, b)                                                                                      \
  do {                                                                                                      \
    const auto& check_a = (a);                                                                              \
    const auto& check_b = (b);                                                                              \
    if (!(check_a == check_b))                                                                              \
      check::fail(__FILE__, __LINE__,                                                                       \
                  std::string(#a " == " #b ": ") + check::shown(check_a) + " vs " + check::shown(check_b)); \
  } while (0)
