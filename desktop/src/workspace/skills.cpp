// The user's custom skills: one Markdown file per skill in .vorna/skills.
#include "common/text.hpp"
#include "platform/platform.hpp"
#include "platform/text_rules.hpp"
#include "product/product.hpp"
#include "workspace/workspace.hpp"

namespace vorna::workspace {

namespace {

constexpr std::string_view md = product::skill_extension;

std::filesystem::path skills_folder() {
  return home_or_empty() / platform::path_from_text(product::folder) / platform::path_from_text(product::skills_folder);
}

std::filesystem::path in_folder(const std::string& file_name) {
  return skills_folder() / platform::path_from_text(file_name);
}

// Every skill is stored as "<name>.md" and every file "<x>.md" is listed as
// "<x>", one ".md" taken off: so each listed name saves, edits and removes
// exactly its own file, and no two names share one ("x" is x.md, "x.md" is
// x.md.md).
std::string file_name_of(std::string_view name) { return std::string(name) + std::string(md); }

std::string_view listed_name(std::string_view file_name) {
  file_name.remove_suffix(md.size());
  return file_name;
}

// The text a label is made from: the file's first line when that is UTF-8 text.
// Only the start of the file is read: a file read whole must be UTF-8 as a
// whole; of a longer one, the first line (cut at the end of what was read, and
// there at a character's end).
std::string_view label_source(const platform::FileStart& start) {
  std::string_view text = start.bytes;
  if (start.whole) return utf8_valid(text) ? text : std::string_view();
  std::size_t end = text.find('\n');
  if (end != std::string_view::npos) {
    text = text.substr(0, end + 1);
  } else {
    // A character cut by the read: drop its lead byte and what follows it.
    for (std::size_t back = 1; back <= 3 && back <= text.size(); ++back) {
      auto c = static_cast<unsigned char>(text[text.size() - back]);
      if ((c & 0xC0) == 0x80) continue;
      if (c >= 0xC0) text.remove_suffix(back);
      break;
    }
  }
  return utf8_valid(text) ? text : std::string_view();
}

// `text` cut to at most `most` characters (UTF-8 text).
std::string_view at_most_chars(std::string_view text, std::size_t most) {
  std::size_t chars = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if ((static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) continue;
    if (chars++ == most) return text.substr(0, i);
  }
  return text;
}

const char* refused_name =
    R"(Invalid skill name: it may not hold '/' or '\', begin with a drive prefix, or be "." or "..")";

}  // namespace

bool skill_name_allowed(std::string_view name) {
  if (name.find_first_of("/\\") != std::string_view::npos) return false;
  if (name.size() >= 2 && name[1] == ':' && ((name[0] >= 'A' && name[0] <= 'Z') || (name[0] >= 'a' && name[0] <= 'z')))
    return false;
  return name != "." && name != "..";
}

std::string skill_label(std::string_view text, std::string_view name) {
  std::string_view line = platform::first_line(text).value_or(std::string_view());
  line.remove_prefix(std::min(line.find_first_not_of('#'), line.size()));
  std::string_view label = trim_white_space(line);
  if (!label.empty()) return std::string(trim_white_space(at_most_chars(label, skill_label_max_chars)));
  std::string from_name(name);
  for (char& c : from_name)
    if (c == '-') c = ' ';
  return from_name;
}

[[nodiscard]] Result list_custom_skills() {
  std::filesystem::path folder = skills_folder();
  if (!platform::path_exists(folder)) return Json::array();
  // The entries come in the system's order; a failure to fetch one fails the
  // listing with no partial answer.
  auto entries = platform::list_folder(folder);
  if (!entries) return fail(entries.error());
  Json list = Json::array();
  for (const auto& entry : *entries) {
    const std::filesystem::path& path = entry.path;
    if (!platform::path_is_unicode(path.filename())) continue;
    std::string file_name = platform::path_text(path.filename());
    if (!file_name.ends_with(md)) continue;
    // Files (links followed) and folders are skills; a FIFO, socket or device
    // is not, and reading one could wait forever.
    if (entry.kind == platform::FolderEntry::Kind::other) continue;
    std::string_view name = listed_name(file_name);
    // Only the label's line is wanted: a few KiB, whatever the file's size.
    auto start = platform::read_file_start(path, skill_label_read_bytes);
    std::string_view text = start ? label_source(*start) : std::string_view();
    list.push_back(Json{{"label", skill_label(text, name)}, {"name", name}, {"path", path_text(path)}});
  }
  return list;
}

[[nodiscard]] Result save_custom_skill(const std::string& name, const std::string& content) {
  if (!skill_name_allowed(name)) return fail(refused_name);
  if (auto made = platform::create_folders(skills_folder()); !made) return fail(made.error());
  return save_text(in_folder(file_name_of(name)), content);
}

[[nodiscard]] Result delete_custom_skill(const std::string& name) {
  if (!skill_name_allowed(name)) return fail(refused_name);
  if (auto removed = platform::remove_file(in_folder(file_name_of(name))); !removed) return fail(removed.error());
  return nullptr;
}

}  // namespace vorna::workspace
