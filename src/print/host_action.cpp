/*
 * Turns action lines from the printer into typed actions and gathers the prompt ones into a
 * message with buttons. Parsing keeps no state; THostPrompt does, and expects begin, then buttons,
 * then show. Its caller learns from Take when the display has to change and sends the text Answer
 * returns.
 */
#include "print/host_action.h"

#include <array>
#include <utility>

namespace {

struct TActionName {
  std::string_view name;
  THostActionKind kind;
  bool hasText;
};

// Longer names first where one is the start of another ("pause" of "paused").
constexpr std::array<TActionName, 11> kActions = {{
    {"paused", THostActionKind::kPaused, false},
    {"pause", THostActionKind::kPause, false},
    {"resumed", THostActionKind::kResumed, false},
    {"resume", THostActionKind::kResume, false},
    {"cancel", THostActionKind::kCancel, false},
    {"prompt_begin", THostActionKind::kPromptBegin, true},
    {"prompt_button", THostActionKind::kPromptButton, true},
    {"prompt_choice", THostActionKind::kPromptButton, true},
    {"prompt_show", THostActionKind::kPromptShow, false},
    {"prompt_end", THostActionKind::kPromptEnd, false},
    {"notification", THostActionKind::kNotification, true},
}};

constexpr std::string_view kActionPrefix = "//action:";

}  // namespace

THostAction ParseHostAction(std::string_view line) {
  // The prefix may stand anywhere in the line, so text printed before it is skipped.
  const size_t at = line.find(kActionPrefix);
  if (at == std::string_view::npos) return {};
  std::string_view rest = line.substr(at + kActionPrefix.size());
  for (const TActionName& action : kActions) {
    if (!rest.starts_with(action.name)) continue;
    std::string_view after = rest.substr(action.name.size());
    // A name must end at a blank or at the line's end: "paused" fails here for "pause", since "d"
    // follows it.
    if (!after.empty() && after.front() != ' ') continue;
    if (!after.empty()) after.remove_prefix(1);
    return {action.kind, action.hasText ? std::string(after) : std::string()};
  }
  // An unknown action keeps its whole text, name included.
  return {THostActionKind::kOther, std::string(rest)};
}

bool THostPrompt::Take(const THostAction& action) {
  switch (action.kind) {
    case THostActionKind::kPromptBegin:
      message_ = action.text;
      buttons_.clear();
      // A prompt being rebuilt stays closed until its show arrives.
      open_ = false;
      return false;
    case THostActionKind::kPromptButton:
      buttons_.push_back(action.text);
      return false;
    case THostActionKind::kPromptShow:
      open_ = true;
      return true;
    case THostActionKind::kPromptEnd: {
      // True only if the prompt was open, so an end that follows Answer does not report a second
      // closing.
      const bool wasOpen = std::exchange(open_, false);
      return wasOpen;
    }
    default:
      return false;
  }
}

std::string THostPrompt::Answer(size_t index) {
  open_ = false;
  return "M876 S" + std::to_string(index);
}
