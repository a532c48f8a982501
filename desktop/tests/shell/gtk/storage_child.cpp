// One run of the program for LocalStorage.SurvivesARestartOfTheProgram, started
// by that test as a process of its own with the data folders it chose:
//   shell_gtk_storage_child write|read OUT
// prints what local storage held before (as JSON) into OUT; "write" then stores
// a value. The window is closed as a user closes it, and the process ends as the
// program's does.
#include <cstdio>
#include <cstring>
#include <fstream>

#include "fixture.hpp"

int main(int argc, char** argv) {
  using namespace vorna::shell::testing;
  if (argc != 3 || (std::strcmp(argv[1], "write") != 0 && std::strcmp(argv[1], "read") != 0)) {
    std::fprintf(stderr, "usage: %s write|read OUT\n", argv[0]);
    return 2;
  }
  auto r = start(vorna::shell::Builder(), test_context(make_assets({{"/index.html", plain_page}})));
  if (!r.shell) return 3;
  auto before = r.eval("return localStorage.getItem('vorna-test')");
  if (!before) {
    std::fprintf(stderr, "reading local storage failed: %s\n", before.error().c_str());
    return 4;
  }
  if (std::strcmp(argv[1], "write") == 0 && !r.eval("localStorage.setItem('vorna-test', 'kept ✓'); return 1;"))
    return 5;
  std::ofstream(argv[2]) << before->dump();
  r.close_main_window();
  r.shell->run();
  vorna::shell::gtk::end_process(0);
}
