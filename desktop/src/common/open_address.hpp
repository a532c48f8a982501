#pragma once
// Which addresses the program hands to the desktop's default handler (the browser
// or the mail program). Every road that opens an address — the open_url command,
// the shell's open command, the links and windows the user opens in the page —
// goes through `openable_address`, and the platform's opener takes only what it
// let through, so no road can answer differently or skip the rule.
#include <expected>
#include <string>
#include <string_view>
#include <utility>

namespace vorna {

// An address the rule let through, in its serialised form.
class OpenableAddress {
 public:
  const std::string& text() const { return text_; }

 private:
  explicit OpenableAddress(std::string text) : text_(std::move(text)) {}
  friend std::expected<OpenableAddress, std::string> openable_address(std::string_view text);
  std::string text_;
};

// Reads `text` as a URL and lets through
// - an http or https URL with a host;
// - a mailto URL (an address list, no authority, no fragment) whose header fields
//   are only to, cc, bcc, subject, body and in-reply-to, so that no field can ask
//   the mail program to attach a file.
// What passes on is the URL's serialisation: no white space or control character
// at either end, no tab or newline, every other control character percent-encoded.
// Anything else is refused with open_refusal_text(text).
[[nodiscard]] std::expected<OpenableAddress, std::string> openable_address(std::string_view text);

// "Not allowed to open the address <text>".
std::string open_refusal_text(std::string_view text);

}  // namespace vorna
