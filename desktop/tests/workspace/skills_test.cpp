// Custom skills in a temporary home folder.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <map>
#include <vector>

#include "workspace/workspace.hpp"
#include "workspace/workspace_fixture.hpp"

using namespace vorna::testing;
namespace ws = vorna::workspace;
using vorna::Json;

namespace {

// Fixture for skills kept as .md files under the temporary home's .vorna/skills folder.
class Skills : public WorkspaceTest {
 protected:
  fs::path folder() const { return home() / ".vorna" / "skills"; }

  // The listing by name (the system's order is not fixed), each as label|path.
  std::map<std::string, std::string> listed() {
    auto answer = ws::list_custom_skills();
    EXPECT_TRUE(answer) << answer.error();
    std::map<std::string, std::string> out;
    for (const Json& entry : *answer) {
      // Each entry must hold exactly the three keys name, label and path, and the path must be a
      // .md file inside the skills folder.
      EXPECT_EQ(entry.size(), 3u);
      out[entry.at("name").get<std::string>()] = entry.at("label").get<std::string>();
      std::string path = entry.at("path").get<std::string>();
      EXPECT_TRUE(path.starts_with(folder().string() + "/") && path.ends_with(".md")) << path;
    }
    return out;
  }
};

TEST_F(Skills, ListingTakesMdFilesWithTheirLabels) {
  EXPECT_EQ(ws::list_custom_skills()->dump(), "[]");  // no .vorna at all
  struct File {
    std::string file_name, bytes;
  } files[] = {
      {"a.txt", "# not listed"},
      {"b.markdown", "# not listed"},
      {"C.MD", "# not listed"},
      {"d.md", "# D skill"},
      {"notes.md.md", "Notes\nmore"},
      {".md", "hidden"},
      {"linkedin-post.md", ""},
      {"weekly.md", "## Weekly digest  \r\nbody"},
      {"indented.md", "  ## Weekly digest"},
      {"blank-heading.md", "###   \nbody"},
      {"hash-blank-hash.md", "# #"},
      {"front-matter.md", "---\ntitle: x\n---"},
      {"with-bom.md", "\xEF\xBB\xBF# Title"},
      {"not-utf8.md", "# caf\xFF"},
      {"first-line-only.md", "\n# second line"},
      {"bad-\xFF-name.md", "# skipped: the name is not UTF-8"},
  };
  // Only an exact lowercase .md ending is taken, so a.txt, b.markdown and C.MD are missing from
  // the expected map. The entry whose file name is not UTF-8 is skipped entirely.
  for (const auto& f : files) write_file(folder() / f.file_name, f.bytes);
  // A folder with a .md name is still listed. It gives no text, so its label comes from the name
  // with hyphens turned into spaces.
  fs::create_directories(folder() / "x-dir.md");

  // These cases trace the label rules, all from the first line only. Leading spaces are trimmed,
  // and hashes are not removed after that trim (see indented). One run of hashes at the start
  // goes, with the spaces after it, so "# #" leaves "#". Trailing spaces and \r go. An empty
  // result, an empty first line or a first line that is not UTF-8 falls back to the name with
  // hyphens as spaces. A byte-order mark stays in the label.
  std::map<std::string, std::string> expected = {
      {"d", "D skill"},
      {"notes.md", "Notes"},  // one ".md" taken off: the name that saves this file
      {"", "hidden"},
      {"linkedin-post", "linkedin post"},
      {"weekly", "Weekly digest"},
      {"indented", "## Weekly digest"},
      {"blank-heading", "blank heading"},
      {"hash-blank-hash", "#"},
      {"front-matter", "---"},
      {"with-bom", "\xEF\xBB\xBF# Title"},
      {"not-utf8", "not utf8"},
      {"first-line-only", "first line only"},
      {"x-dir", "x dir"},
  };
  EXPECT_EQ(listed(), expected);

  // The entries come in the system's own order, not sorted.
  auto answer = ws::list_custom_skills();
  std::vector<std::string> system_order, answer_order;
  for (const auto& entry : fs::directory_iterator(folder())) {
    std::string file_name = entry.path().filename().string();
    // Mirrors the listing's filter: every .md ending counts, including the x-dir.md folder, except
    // the one name with a byte that is not UTF-8.
    if (file_name.ends_with(".md") && file_name.find('\xFF') == std::string::npos)
      system_order.push_back(entry.path().string());
  }
  for (const Json& entry : *answer) answer_order.push_back(entry.at("path").get<std::string>());
  // Compares full paths in iteration order, so a listing that sorted or dropped entries would not
  // match.
  EXPECT_EQ(answer_order, system_order);
  for (const Json& entry : *answer) {
    if (entry["name"] == "notes.md") {
      // notes.md.md lists under the name notes.md, and its path still names the real file.
      EXPECT_EQ(entry.dump(),
                Json({{"label", "Notes"}, {"name", "notes.md"}, {"path", (folder() / "notes.md.md").string()}}).dump());
      EXPECT_TRUE(entry.dump().starts_with("{\"label\":"));
    }
  }
}

TEST_F(Skills, ListingSkipsWhatIsNeitherFileNorFolderAndNeverWaits) {
  write_file(folder() / "real.md", "# Real");
  // A FIFO without a writer: reading it would wait forever.
  ASSERT_EQ(mkfifo((folder() / "pipe.md").c_str(), 0600), 0);
  // A FIFO and a link to a device are neither regular files nor folders, so they are left out. The
  // link to real.md is followed and takes its label from the target.
  fs::create_symlink("/dev/zero", folder() / "endless.md");
  fs::create_symlink("real.md", folder() / "linked.md");
  EXPECT_EQ(listed(), (std::map<std::string, std::string>{{"real", "Real"}, {"linked", "Real"}}));
}

TEST_F(Skills, EveryNameHasAFileOfItsOwn) {
  // "x" and "x.md" are two skills: neither save touches the other's file, and
  // each listed name removes its own.
  ASSERT_EQ(ws::save_custom_skill("x", "# X"), Json(nullptr));
  // Saving appends .md to the name as given, so x.md lands in x.md.md and leaves x.md alone.
  ASSERT_EQ(ws::save_custom_skill("x.md", "# X dot md"), Json(nullptr));
  EXPECT_EQ(read_file(folder() / "x.md"), "# X");
  EXPECT_EQ(read_file(folder() / "x.md.md"), "# X dot md");
  EXPECT_EQ(listed(), (std::map<std::string, std::string>{{"x", "X"}, {"x.md", "X dot md"}}));
  ASSERT_EQ(ws::save_custom_skill("x", "# X edited"), Json(nullptr));
  EXPECT_EQ(listed(), (std::map<std::string, std::string>{{"x", "X edited"}, {"x.md", "X dot md"}}));
  ASSERT_EQ(ws::delete_custom_skill("x.md"), Json(nullptr));
  EXPECT_EQ(listed(), (std::map<std::string, std::string>{{"x", "X edited"}}));
  ASSERT_EQ(ws::delete_custom_skill("x"), Json(nullptr));
  EXPECT_TRUE(fs::is_empty(folder()));

  // Files an earlier version wrote stay listed, and their listed names edit
  // and remove them.
  write_file(folder() / "y.md", "# Y");
  // A file ending in .md.md lists under its name minus one .md, and that name saves and deletes
  // the same file.
  write_file(folder() / "z.md.md", "# Z");
  EXPECT_EQ(listed(), (std::map<std::string, std::string>{{"y", "Y"}, {"z.md", "Z"}}));
  ASSERT_EQ(ws::save_custom_skill("z.md", "# Z edited"), Json(nullptr));
  EXPECT_EQ(read_file(folder() / "z.md.md"), "# Z edited");
  for (const auto& [name, label] : listed()) ASSERT_EQ(ws::delete_custom_skill(name), Json(nullptr)) << name;
  EXPECT_TRUE(fs::is_empty(folder()));
  // Errors carry the system's message with its errno. Here it is ENOENT, because the file is
  // already gone.
  EXPECT_EQ(ws::delete_custom_skill("z.md").error(), "No such file or directory (os error 2)");
}

TEST_F(Skills, ListingReadsOnlyTheStartOfEachFileAndCapsTheLabel) {
  // A first line far longer than any label, in a 1 GiB sparse file: only the
  // first few KiB are read, and the label keeps its first characters.
  std::string long_line(10000, 'a');
  write_file(folder() / "huge.md", "# " + long_line + "\nbody");
  // Resizing to 1 << 30 bytes extends the file with a hole, which keeps the test cheap while still
  // making a full read costly.
  fs::resize_file(folder() / "huge.md", std::uintmax_t{1} << 30);
  // A first line cut by the read inside a two-byte character is still text.
  write_file(folder() / "cut.md", std::string(ws::skill_label_read_bytes - 1, 'b') + "\xC3\xA9 and more");
  // Bad bytes in the first line make the label from the name; past it they are not read.
  write_file(folder() / "bad-start.md", "\xFF" + std::string(ws::skill_label_read_bytes, 'c'));
  write_file(folder() / "late.md", "# Late\n" + std::string(ws::skill_label_read_bytes, 'd') + "\xFF");
  // huge and cut both come out as exactly skill_label_max_chars letters. bad-start falls back to
  // its name. late's bad byte lies past skill_label_read_bytes, so it never spoils the label.
  EXPECT_EQ(listed(), (std::map<std::string, std::string>{{"huge", std::string(ws::skill_label_max_chars, 'a')},
                                                          {"cut", std::string(ws::skill_label_max_chars, 'b')},
                                                          {"bad-start", "bad start"},
                                                          {"late", "Late"}}));
}

TEST_F(Skills, ListingAFileInTheFolderPlaceFails) {
  write_file(folder(), "not a folder");
  auto answer = ws::list_custom_skills();
  ASSERT_FALSE(answer);
  // A regular file where the skills folder belongs makes the listing fail with ENOTDIR instead of
  // listing nothing.
  EXPECT_EQ(answer.error(), "Not a directory (os error 20)");
}

TEST_F(Skills, SaveCreatesFoldersReplacesAndDeleteRemoves) {
  ASSERT_EQ(ws::save_custom_skill("weekly-digest", "# Weekly digest\nfirst, longer version"), Json(nullptr));
  ASSERT_EQ(ws::save_custom_skill("weekly-digest", "second"), Json(nullptr));
  // Saving replaces the whole content, so the shorter second text leaves nothing of the first
  // behind.
  EXPECT_EQ(read_file(folder() / "weekly-digest.md"), "second");
  ASSERT_EQ(ws::save_custom_skill("empty", ""), Json(nullptr));
  ASSERT_EQ(ws::save_custom_skill("", "nameless"), Json(nullptr));
  // An empty name is allowed and maps to the bare .md file, which lists back under the empty name.
  EXPECT_EQ(read_file(folder() / ".md"), "nameless");
  EXPECT_EQ(listed(),
            (std::map<std::string, std::string>{{"weekly-digest", "second"}, {"empty", "empty"}, {"", "nameless"}}));

  ASSERT_EQ(ws::delete_custom_skill("weekly-digest"), Json(nullptr));
  EXPECT_FALSE(fs::exists(folder() / "weekly-digest.md"));
  EXPECT_EQ(ws::delete_custom_skill("weekly-digest").error(), "No such file or directory (os error 2)");
  ASSERT_EQ(ws::delete_custom_skill("empty"), Json(nullptr));
  ASSERT_EQ(ws::delete_custom_skill(""), Json(nullptr));
  EXPECT_TRUE(fs::is_directory(folder()));  // the folder stays, empty
  EXPECT_EQ(ws::list_custom_skills()->dump(), "[]");
}

TEST_F(Skills, ANameAsLongAsTheSystemAllowsIsSavedAndALongerOneFailsAtTheWrite) {
  // 255 bytes is the usual limit for a file name, and 252 letters plus .md fill it exactly. One
  // more byte fails with ENAMETOOLONG.
  std::string longest(255 - 3, 'a');
  ASSERT_EQ(ws::save_custom_skill(longest, "# Long"), Json(nullptr));
  EXPECT_EQ(read_file(folder() / (longest + ".md")), "# Long");
  EXPECT_EQ(listed(), (std::map<std::string, std::string>{{longest, "Long"}}));
  EXPECT_EQ(ws::save_custom_skill(longest + "a", "x").error(), "File name too long (os error 36)");
  EXPECT_EQ(std::distance(fs::directory_iterator(folder()), {}), 1);  // no temporary file left
  ASSERT_EQ(ws::delete_custom_skill(longest), Json(nullptr));
}

TEST_F(Skills, ANameWithANulByteFailsAtTheWriteAndTouchesNoOtherFile) {
  write_file(folder() / "x", "not a skill");
  // A two-byte name whose second byte is NUL; if it were cut at the NUL it would name the file x.
  std::string name("x\0", 2);
  // Save and delete both fail with EINVAL instead, and x keeps its bytes.
  EXPECT_EQ(ws::save_custom_skill(name, "y").error(), "Invalid argument (os error 22)");
  EXPECT_EQ(ws::delete_custom_skill(name).error(), "Invalid argument (os error 22)");
  EXPECT_EQ(read_file(folder() / "x"), "not a skill");
}

TEST_F(Skills, SaveFailsWhenAFileBlocksTheFolder) {
  write_file(home() / ".vorna", "a file");
  // A file at .vorna stops the skills folder from being created, so save fails with ENOTDIR.
  EXPECT_EQ(ws::save_custom_skill("x", "y").error(), "Not a directory (os error 20)");
}

TEST_F(Skills, UnsafeNamesAreRefusedBeforeAnyDiskAccess) {
  write_file(root() / "outside.md", "must survive");
  // Refused names are separators of either kind, absolute paths, a single ASCII letter before a
  // colon, and . or .. as the whole name.
  for (std::string name : {"../outside", "a/b", "a\\b", "/etc/x", "C:x", "z:", ".", "..", "..\\outside"}) {
    EXPECT_FALSE(ws::skill_name_allowed(name)) << name;
    auto saved = ws::save_custom_skill(name, "x");
    ASSERT_FALSE(saved) << name;
    EXPECT_TRUE(saved.error().starts_with("Invalid skill name")) << saved.error();
    EXPECT_FALSE(ws::delete_custom_skill(name)) << name;
  }
  EXPECT_FALSE(fs::exists(home() / ".vorna"));  // nothing created
  EXPECT_EQ(read_file(root() / "outside.md"), "must survive");
  // These all pass: the empty name, three dots, a leading dot, a space, a double dot inside a
  // name, and a colon after a digit or after a two-byte letter.
  for (std::string name : {"", "...", ".hidden", "1:x", "my skill", "\xC3\x84:b", "a..b"})
    EXPECT_TRUE(ws::skill_name_allowed(name)) << name;
}

}  // namespace
