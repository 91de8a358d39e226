// Host actions: what the printer's own display asks of the host with "//action:…" lines (Marlin's
// HOST_ACTION_COMMANDS and HOST_PROMPT_SUPPORT), and the prompt they build up. Plain C++.
#pragma once

#include <string>
#include <string_view>
#include <vector>

enum class THostActionKind {
  kNone,    // not an action line
  kPause,   // act as the pause button
  kResume,  // act as the resume button
  kCancel,  // act as the cancel button
  kPaused,  // the printer paused by itself: only the state shown changes
  kResumed,
  kPromptBegin,   // text: the prompt's message
  kPromptButton,  // text: a button's caption ("prompt_choice" too)
  kPromptShow,
  kPromptEnd,
  kNotification,  // text: a message for the user
  kOther,         // an action this host does not act on (kill, shutdown, …)
};

struct THostAction {
  THostActionKind kind = THostActionKind::kNone;
  std::string text;
};

THostAction ParseHostAction(std::string_view line);

// The prompt being built: begin clears it, buttons add to it, show hands it to the user; the answer
// goes back as "M876 S<index of the button>".
class THostPrompt {
 public:
  // Takes a prompt action; true when the prompt is to be shown now (kPromptShow) or closed (kPromptEnd).
  bool Take(const THostAction& action);
  bool Open() const { return open_; }
  const std::string& Message() const { return message_; }
  const std::vector<std::string>& Buttons() const { return buttons_; }
  // The command that answers with button `index`; closes the prompt.
  std::string Answer(size_t index);

 private:
  std::string message_;
  std::vector<std::string> buttons_;
  bool open_ = false;
};
