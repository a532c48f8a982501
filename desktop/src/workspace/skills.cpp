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

// The name a file is listed under: its file name without every trailing ".md".
std::string_view listed_name(std::string_view file_name) {
  while (file_name.ends_with(md)) file_name.remove_suffix(md.size());
  return file_name;
}

// A name that ends with ".md" is listed without it, so saving it as
// "<name>.md" would make a skill that Remove cannot find by its listed name.
// Such a name is stored as it is, unless a file "<name>.md" exists already
// (saved so by an earlier version): that file keeps being the skill.
std::string file_name_to_save(const std::string& name) {
  std::string doubled = name + std::string(md);
  if (name.ends_with(md) && !platform::path_exists(in_folder(doubled))) return name;
  return doubled;
}

// The files Remove looks for, in order: "<name>.md", then the files the listing
// shows under the same name ("<name>", "<listed>.md.md", ...), so that every
// listed skill can be removed by the name the listing gave it.
std::vector<std::string> file_names_to_remove(const std::string& name) {
  std::vector<std::string> out{name + std::string(md)};
  std::string candidate(listed_name(name));
  for (int suffixes = 1; suffixes <= 4; ++suffixes) {
    candidate += md;
    if (candidate != out.front()) out.push_back(candidate);
  }
  return out;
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
  if (ec) return fail(platform::os_error_text(ec));
  Json list = Json::array();
  // The entries come in the system's order; a failure to fetch the next one
  // ends the iterator and the listing fails with no partial answer.
  for (; entries != std::filesystem::directory_iterator(); entries.increment(ec)) {
    const std::filesystem::path& path = entries->path();
    if (!platform::path_is_unicode(path.filename())) continue;
    std::string file_name = platform::path_text(path.filename());
    if (!file_name.ends_with(md)) continue;
    // Files (links followed) and folders are skills; a FIFO, socket or device
    // is not, and reading one could wait forever.
    std::error_code type_error;
    auto type = entries->status(type_error).type();
    if (!type_error && type != std::filesystem::file_type::regular && type != std::filesystem::file_type::directory)
      continue;
    std::string_view name = listed_name(file_name);
    std::string text = read_text(path).value_or(std::string());
    list.push_back(Json{{"label", skill_label(text, name)}, {"name", name}, {"path", path_text(path)}});
  }
  if (ec) return fail(platform::os_error_text(ec));
  return list;
}

Result save_custom_skill(const std::string& name, const std::string& content) {
  if (!skill_name_allowed(name)) return fail(refused_name);
  if (auto made = platform::create_folders(skills_folder()); !made) return fail(made.error());
  if (auto written = platform::replace_file(in_folder(file_name_to_save(name)), content); !written)
    return fail(written.error());
  return nullptr;
}

Result delete_custom_skill(const std::string& name) {
  if (!skill_name_allowed(name)) return fail(refused_name);
  auto present = [](const std::filesystem::path& path) {
    std::error_code ec;
    return std::filesystem::symlink_status(path, ec).type() != std::filesystem::file_type::not_found && !ec;
  };
  auto names = file_names_to_remove(name);
  // The usual file first; the others only when it is missing.
  if (!present(in_folder(names.front()))) {
    for (std::size_t i = 1; i < names.size(); ++i) {
      if (!present(in_folder(names[i]))) continue;
      if (auto removed = platform::remove_file(in_folder(names[i])); !removed) return fail(removed.error());
      return nullptr;
    }
  }
  if (auto removed = platform::remove_file(in_folder(names.front())); !removed) return fail(removed.error());
  return nullptr;
}

}  // namespace vorna::workspace
