#pragma once
// Operating-system services. One header; posix/ and windows/ hold the forms.
#include <expected>
#include <filesystem>
#include <optional>
#include <string>

namespace vorna::platform {

// The user's home folder: $HOME when set and not empty, else the account's
// entry in the user database; nothing when neither is known.
std::optional<std::filesystem::path> home_dir();

// Hands `url` unchanged to the desktop's default handler for it, without any
// command interpreter, and does not wait for the handler. The error is the
// system's own text.
std::expected<void, std::string> open_url(const std::string& url);

}  // namespace vorna::platform
