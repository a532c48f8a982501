// The agent's instructions file, the custom skills and the key file written on
// a Windows file system (under Wine in the test command), and their error texts.
#include <fstream>
#include <sstream>

#include "check.hpp"
#include "platform/platform.hpp"
#include "product/key_file.hpp"
#include "product/product.hpp"
#include "support.hpp"
#include "workspace/workspace.hpp"

namespace {

namespace fs = std::filesystem;
namespace ws = vorna::workspace;
using support::env;
using support::narrow;

// Every case builds its paths from USERPROFILE, read anew on each call, so the files land in
// whatever profile folder the test run sets.
fs::path home() { return fs::path(env(L"USERPROFILE")); }

std::string contents(const fs::path& file) {
  // Binary mode keeps "\r\n" as written, so the comparisons below see the exact bytes on disk.
  std::ifstream in(file, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// The system's own message for a Windows error code, as the program reports it.
std::string system_text(DWORD code) {
  // FormatMessageW allocates the text itself and stores its address through the pointer passed in,
  // so the buffer must be given back with LocalFree.
  wchar_t* buffer = nullptr;
  DWORD length =
      FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                     nullptr, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  std::wstring message(buffer, length);
  LocalFree(buffer);
  // System messages end in line breaks or a blank; these are cut so that the result has the form
  // "<message> (os error 5)" for code 5.
  while (!message.empty() && (message.back() == L'\n' || message.back() == L'\r' || message.back() == L' '))
    message.pop_back();
  return narrow(message) + " (os error " + std::to_string(code) + ")";
}

// The error of a call that must fail, or "(succeeded)".
std::string error_of(const vorna::Result& result) { return result ? "(succeeded)" : result.error(); }

// Only the direct entries of the folder, as wide names; several cases compare this list to prove
// that no temporary file was left behind.
std::vector<std::wstring> names_in(const fs::path& folder) {
  std::vector<std::wstring> out;
  for (const auto& entry : fs::directory_iterator(folder)) out.push_back(entry.path().filename().native());
  return out;
}

// Removes what a case made in the home folder.
struct HomeCleanup {
  ~HomeCleanup() {
    // Both the agent folder and the product folder are removed after every case, whether it passed
    // or not.
    for (const char* folder : {".claude", ".vorna"}) {
      std::error_code ec;
      fs::path path = home() / folder;
      // Read-only marks set by the cases are cleared first, because remove_all stops at read-only
      // files; the error_code forms make a missing folder no error.
      for (auto it = fs::recursive_directory_iterator(path, ec); !ec && it != fs::recursive_directory_iterator();
           it.increment(ec))
        SetFileAttributesW(it->path().c_str(), FILE_ATTRIBUTE_NORMAL);
      SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
      fs::remove_all(path, ec);
    }
  }
};

TEST_CASE("CLAUDE.md is written whole, byte for byte, and read back") {
  HomeCleanup cleanup;
  // A "\r\n" next to a bare "\n", plus a two-byte and a four-byte UTF-8 sequence, so that any
  // newline translation or re-encoding shows.
  std::string text = "# Agent\r\nUse é and \xF0\x9F\x99\x82.\n";
  CHECK(ws::save_claude_md(text).has_value());
  fs::path file = home() / ".claude" / "CLAUDE.md";
  CHECK_EQ(contents(file), text);
  CHECK_EQ(ws::get_claude_md().value_or("(failed)"), vorna::Json(text));
  // The shorter second text must replace the file whole, leaving no tail of the 30-odd bytes
  // before it.
  CHECK(ws::save_claude_md("short").has_value());
  CHECK_EQ(contents(file), std::string("short"));
  CHECK_EQ(names_in(home() / ".claude"), std::vector<std::wstring>{L"CLAUDE.md"});  // no temporary file left
}

TEST_CASE("CLAUDE.md write failures give the system's text and keep the file") {
  HomeCleanup cleanup;
  fs::path file = home() / ".claude" / "CLAUDE.md";
  CHECK(ws::save_claude_md("kept").has_value());
  // With the file read-only the save must fail with the access-denied text, and the earlier text
  // must stay.
  SetFileAttributesW(file.c_str(), FILE_ATTRIBUTE_READONLY);
  auto refused = ws::save_claude_md("lost");
  CHECK(!refused.has_value());
  if (!refused) CHECK_EQ(refused.error(), system_text(ERROR_ACCESS_DENIED));
  CHECK_EQ(contents(file), std::string("kept"));
  SetFileAttributesW(file.c_str(), FILE_ATTRIBUTE_NORMAL);
  // The folder is removed so that a plain file can take its place below.
  fs::remove_all(home() / ".claude");

  // Something that is no folder where the agent folder belongs.
  std::ofstream(home() / ".claude") << "a file";
  auto blocked = ws::save_claude_md("x");
  CHECK(!blocked.has_value());
  // Creating the agent folder meets the file of that name, so the save fails with the
  // already-exists text.
  if (!blocked) CHECK_EQ(blocked.error(), system_text(ERROR_ALREADY_EXISTS));
  fs::remove(home() / ".claude");
}

TEST_CASE("custom skills: saved under their name, listed, deleted, and the error texts") {
  HomeCleanup cleanup;
  // A name with a blank and a non-ASCII letter is stored as that name plus ".md" in the skills
  // folder.
  std::string name = "my skill é";
  CHECK(ws::save_custom_skill(name, "# Write well\nbody").has_value());
  fs::path file = home() / ".vorna" / "skills" / L"my skill é.md";
  CHECK_EQ(contents(file), std::string("# Write well\nbody"));
  auto listed = ws::list_custom_skills();
  CHECK(listed.has_value());
  vorna::Json entry = vorna::Json::object();
  // The listing takes the label from the file's "# " heading and gives the name as it was saved.
  entry["label"] = "Write well";
  entry["name"] = name;
  entry["path"] = narrow(file.native());
  if (listed) CHECK_EQ(*listed, vorna::Json::array({entry}));
  CHECK(ws::delete_custom_skill(name).has_value());
  CHECK(!fs::exists(file));
  auto missing = ws::delete_custom_skill(name);
  CHECK(!missing.has_value());
  // A second delete of the same skill fails with the system's file-not-found text.
  if (!missing) CHECK_EQ(missing.error(), system_text(ERROR_FILE_NOT_FOUND));

  // Names holding a separator, the parent reference or a drive prefix are refused both for saving
  // and for deleting.
  for (std::string refused : {"a\\b", "a/b", "..", "C:x"}) {
    CHECK(!ws::save_custom_skill(refused, "x").has_value());
    CHECK(!ws::delete_custom_skill(refused).has_value());
  }
  // None of the refused names left a file behind.
  CHECK(names_in(home() / ".vorna" / "skills").empty());
}

TEST_CASE("CLAUDE.md reads as empty only when it is missing; other failures give the system's text") {
  HomeCleanup cleanup;
  // A missing folder and a missing file both read as empty text rather than as an error.
  CHECK_EQ(ws::get_claude_md().value_or("(failed)"), vorna::Json(""));  // no folder
  fs::create_directories(home() / ".claude");
  CHECK_EQ(ws::get_claude_md().value_or("(failed)"), vorna::Json(""));  // no file
  fs::path file = home() / ".claude" / "CLAUDE.md";
  // The byte 0xFF never occurs in UTF-8, so the read fails with the program's own text instead of
  // the system's.
  std::ofstream(file, std::ios::binary) << "bad \xFF bytes";
  CHECK_EQ(error_of(ws::get_claude_md()), std::string("CLAUDE.md is not UTF-8 text"));
  fs::remove(file);
  // A folder named CLAUDE.md is not missing, so it must give the system's access-denied text and
  // not read as empty.
  fs::create_directory(file);
  CHECK_EQ(error_of(ws::get_claude_md()), system_text(ERROR_ACCESS_DENIED));
}

TEST_CASE("listing skills where a file stands in the folder's place gives a Windows code and text") {
  HomeCleanup cleanup;
  fs::create_directories(home() / ".vorna");
  std::ofstream(home() / ".vorna" / "skills") << "not a folder";
  auto listed = ws::list_custom_skills();
  CHECK(!listed.has_value());
  // The code Windows gives for a file named as a folder, never a C run-time errno.
  WIN32_FIND_DATAW found;
  // The expected code is asked of the system itself, by listing the file as if it were a folder,
  // instead of being fixed here.
  HANDLE probe = FindFirstFileW((home() / ".vorna" / "skills" / L"*").c_str(), &found);
  DWORD expected = probe == INVALID_HANDLE_VALUE ? GetLastError() : ERROR_SUCCESS;
  if (probe != INVALID_HANDLE_VALUE) FindClose(probe);
  CHECK(expected != ERROR_SUCCESS);
  if (!listed) CHECK_EQ(listed.error(), system_text(expected));
}

TEST_CASE("skills x and x.md are two skills, each removed by its listed name") {
  HomeCleanup cleanup;
  // "x" is stored as x.md and "x.md" as x.md.md: the suffix is always added, so the two never
  // share a file.
  CHECK(ws::save_custom_skill("x", "# X").has_value());
  CHECK(ws::save_custom_skill("x.md", "# X dot md").has_value());
  fs::path folder = home() / ".vorna" / "skills";
  CHECK_EQ(contents(folder / "x.md"), std::string("# X"));
  CHECK_EQ(contents(folder / "x.md.md"), std::string("# X dot md"));
  auto listed = ws::list_custom_skills();
  CHECK(listed.has_value() && listed->size() == 2);
  if (listed)
    for (const auto& entry : *listed) CHECK(ws::delete_custom_skill(entry["name"].get<std::string>()).has_value());
  CHECK(names_in(folder).empty());
}

TEST_CASE("a save beside a program that holds the file open to read and write succeeds") {
  HomeCleanup cleanup;
  fs::path file = home() / ".claude" / "CLAUDE.md";
  CHECK(ws::save_claude_md("the old text").has_value());
  // As an editor or an indexer holds it: reading and writing shared, deleting not.
  HANDLE held = CreateFileW(file.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  CHECK(held != INVALID_HANDLE_VALUE);
  // The other handle shares reading and writing but not deleting, yet the save must succeed.
  auto saved = ws::save_claude_md("new");
  CHECK(saved.has_value());
  if (!saved) std::printf("  save: %s\n", saved.error().c_str());
  CHECK_EQ(contents(file), std::string("new"));
  // The holder reads the new text through its own handle.
  char buffer[16] = {};
  DWORD got = 0;
  SetFilePointer(held, 0, nullptr, FILE_BEGIN);
  CHECK(ReadFile(held, buffer, sizeof buffer, &got, nullptr));
  CHECK_EQ(std::string(buffer, got), std::string("new"));
  // A longer text too: its room is reserved before the old bytes are overwritten.
  std::string longer(100000, 'x');
  // 100000 bytes after a 3-byte text: the file has to grow while it is still held open.
  CHECK(ws::save_claude_md(longer).has_value());
  CHECK(contents(file) == longer);
  CloseHandle(held);
  CHECK_EQ(names_in(home() / ".claude"), std::vector<std::wstring>{L"CLAUDE.md"});  // no temporary file left
}

TEST_CASE("a path of 300 characters is saved, read, listed and removed") {
  HomeCleanup cleanup;
  fs::path folder = home() / ".vorna";
  while (folder.native().size() < 200) folder /= std::wstring(40, L'd');
  // The name fills the path to exactly 300 characters, the 1 being the backslash before it, well
  // beyond the 260 of MAX_PATH.
  fs::path file = folder / (std::wstring(300 - folder.native().size() - 1, L'f'));
  CHECK_EQ(file.native().size(), std::size_t{300});
  namespace platform = vorna::platform;
  // replace_file uses these names, with the product's prefix, for its temporary file.
  const platform::TemporaryNames names{vorna::product::temporary_prefix};
  CHECK(platform::create_folders(folder).has_value());
  auto saved = platform::replace_file(file, "long way", names);
  CHECK(saved.has_value());
  if (!saved) std::printf("  save: %s\n", saved.error().c_str());
  CHECK(platform::replace_file(file, "long way, again", names).has_value());
  CHECK_EQ(platform::read_file(file).value_or("(failed)"), std::string("long way, again"));
  auto listed = platform::list_folder(folder);
  CHECK(listed.has_value() && listed->size() == 1);
  CHECK(platform::remove_file(file).has_value());
  // The deep folders are then removed one by one, each through the "\\?\" form, up to the product
  // folder.
  CHECK(!platform::path_exists(file));
  // The folders go the long way too.
  for (fs::path left = folder; left != home() / ".vorna"; left = left.parent_path())
    RemoveDirectoryW((L"\\\\?\\" + left.native()).c_str());
}

TEST_CASE("the key file: its one line, read back, and its write failure") {
  HomeCleanup cleanup;
  CHECK(vorna::product::save_api_key("vk_abc é").has_value());
  // The key is written as a single quoted line that ends in a newline, the é kept as UTF-8.
  CHECK_EQ(contents(home() / ".vorna" / "config"), std::string("api_key = \"vk_abc é\"\n"));
  CHECK_EQ(vorna::product::read_api_key().value_or("(failed)"), std::string("vk_abc é"));
  // Only the key file remains, so no temporary file is left beside it.
  CHECK_EQ(names_in(home() / ".vorna"), std::vector<std::wstring>{L"config"});
  vorna::Json report = ws::check_setup();
  CHECK_EQ(report["api_key_configured"], vorna::Json(true));

  // A read-only key file refuses the new key with the access-denied text, and the old key still
  // reads back.
  SetFileAttributesW((home() / ".vorna" / "config").c_str(), FILE_ATTRIBUTE_READONLY);
  auto refused = vorna::product::save_api_key("other");
  CHECK(!refused.has_value());
  if (!refused) CHECK_EQ(refused.error(), system_text(ERROR_ACCESS_DENIED));
  CHECK_EQ(vorna::product::read_api_key().value_or("(failed)"), std::string("vk_abc é"));
}

// Relative paths beside a long current folder (where `.claude` and `.vorna`
// land when there is no home folder) pass 260 characters as absolute ones do.
TEST_CASE("relative paths beside a long current folder are saved, read, listed and removed") {
  namespace platform = vorna::platform;
  const platform::TemporaryNames names{vorna::product::temporary_prefix};
  // Each step adds 41 characters until the current folder is at least 200 long.
  fs::path current = home() / "long";
  while (current.native().size() < 200) current /= std::wstring(40, L'c');
  CHECK(platform::create_folders(current).has_value());
  wchar_t kept[MAX_PATH];
  std::wstring before(kept, GetCurrentDirectoryW(MAX_PATH, kept));
  CHECK(SetCurrentDirectoryW(current.c_str()));
  const fs::path folder = fs::path(L".claude") / std::wstring(60, L'd') / std::wstring(60, L'e');
  const fs::path file = folder / "CLAUDE.md";
  // The relative file is 7+1+60+1+60+1+9 = 139 characters, so with a current folder of 200 the
  // full path is at least 340.
  CHECK(current.native().size() + 1 + file.native().size() > 300);
  auto made = platform::create_folders(folder);
  CHECK(made.has_value());
  if (!made) std::printf("  folders: %s\n", made.error().c_str());
  auto saved = platform::replace_file(file, "beside", names);
  CHECK(saved.has_value());
  if (!saved) std::printf("  save: %s\n", saved.error().c_str());
  CHECK_EQ(platform::read_file(file).value_or("(failed)"), std::string("beside"));
  CHECK(platform::path_exists(file));
  auto listed = platform::list_folder(folder);
  CHECK(listed.has_value() && listed->size() == 1);
  CHECK(platform::remove_file(file).has_value());
  CHECK(!platform::path_exists(file));
  // The previous current folder is restored before the tree goes, since a folder that is current
  // cannot be removed.
  SetCurrentDirectoryW(before.c_str());
  std::error_code ec;
  // The "\\?\" prefix lets remove_all reach paths longer than 260 characters.
  fs::remove_all(L"\\\\?\\" + (home() / "long").native(), ec);
}

}  // namespace

// Every case declared with TEST_CASE runs here, and the result of run_all becomes the program's
// exit status.
int main() { return check::run_all(); }
