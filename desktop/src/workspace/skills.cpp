// The user's custom skills: one Markdown file per skill in .vorna/skills.
#include "common/text.hpp"
#include "platform/platform.hpp"
#include "platform/text_rules.hpp"
#include "workspace/workspace.hpp"

namespace vorna::workspace {

namespace {

std::filesystem::path skills_folder() { return home_or_empty() / ".vorna" / "skills"; }

std::filesystem::path skill_file(const std::string& name) {
  return skills_folder() / platform::path_from_text(name + ".md");
}

const char* refused_name = "Invalid skill name: it may not hold '/' or '\\', begin with a drive prefix, or be \".\" or \"..\"";

}  // namespace

bool skill_name_allowed(std::string_view name) {
  if (name.find_first_of("/\\") != std::string_view::npos) return false;
  if (name.size() >= 2 && name[1] == ':' &&
      ((name[0] >= 'A' && name[0] <= 'Z') || (name[0] >= 'a' && name[0] <= 'z')))
    return false;
  return name != "." && name != "..";
}

std::string skill_label(std::string_view text, std::string_view name) {
  std::string_view line = platform::first_line(text).value_or(std::string_view());
  line.remove_prefix(std::min(line.find_first_not_of('#'), line.size()));
  std::string_view label = trim_white_space(line);
  if (!label.empty()) return std::string(label);
  std::string from_name(name);
  for (char& c : from_name)
    if (c == '-') c = ' ';
  return from_name;
}

Result list_custom_skills() {
  std::filesystem::path folder = skills_folder();
  std::error_code ec;
  (void)std::filesystem::status(folder, ec);
  if (ec) return Json::array();

  std::filesystem::directory_iterator entries(folder, ec);
  if (ec) return fail(os_error_text(ec));
  Json list = Json::array();
  // The entries come in the system's order; a failure to fetch the next one
  // ends the iterator and the listing fails with no partial answer.
  for (; entries != std::filesystem::directory_iterator(); entries.increment(ec)) {
    const std::filesystem::path& path = entries->path();
    if (!platform::path_is_unicode(path.filename())) continue;
    std::string file_name = platform::path_text(path.filename());
    if (!file_name.ends_with(".md")) continue;
    std::string_view name = file_name;
    while (name.ends_with(".md")) name.remove_suffix(3);
    std::string text = read_text(path).value_or(std::string());
    list.push_back(Json{{"label", skill_label(text, name)}, {"name", name}, {"path", path_text(path)}});
  }
  if (ec) return fail(os_error_text(ec));
  return list;
}

Result save_custom_skill(const std::string& name, const std::string& content) {
  if (!skill_name_allowed(name)) return fail(refused_name);
  if (auto made = create_dir_all(skills_folder()); !made) return fail(made.error());
  if (auto written = platform::replace_file(skill_file(name), content); !written) return fail(written.error());
  return nullptr;
}

Result delete_custom_skill(const std::string& name) {
  if (!skill_name_allowed(name)) return fail(refused_name);
  if (auto removed = platform::remove_file(skill_file(name)); !removed) return fail(removed.error());
  return nullptr;
}

}  // namespace vorna::workspace
