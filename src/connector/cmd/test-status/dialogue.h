// The interactive dialogue after a one-shot read: ask whether to collect
// again, and print what changed since the read before.
//
//   Would you like to collect again and report delta? [y|n]
//
// The prompt ends in a blank, with no line feed.
//
// The answer line is judged as read, without trimming: an empty line, y or Y
// collects again; n or N ends the dialogue; anything else asks again with no
// other output. The end of the input ends the dialogue, leaving the prompt as
// the last output. Runs on the caller's thread.
#ifndef TALLYJET_CONNECTOR_CMD_TEST_STATUS_DIALOGUE_H_
#define TALLYJET_CONNECTOR_CMD_TEST_STATUS_DIALOGUE_H_

#include <functional>
#include <string_view>

#include "connector/cmd/test-status/line_reader.h"
#include "connector/cmd/test-status/status_read.h"

namespace tallyjet::test_status {

inline constexpr std::string_view kPrompt =
    "Would you like to collect again and report delta? [y|n] ";

enum class Answer { kCollect, kStop, kAskAgain };

Answer JudgeAnswer(std::string_view line);

// Runs the dialogue with `first` as the previous read. `read_status` makes
// each new read; `write` takes everything printed (the prompt and the delta
// blocks). Returns when the operator says no or the input ends.
void RunDialogue(statusRead first, LineReader& in,
                 const std::function<void(std::string_view)>& write,
                 const std::function<statusRead()>& read_status);

}  // namespace tallyjet::test_status

#endif  // TALLYJET_CONNECTOR_CMD_TEST_STATUS_DIALOGUE_H_
