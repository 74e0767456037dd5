/*
 * Repeats prompt, answer and, if wanted, a new read with its delta, until the operator stops or
 * the input ends. Input, output and the status read all come in from the caller, so the loop
 * itself touches no device or terminal.
 */
#include "connector/cmd/test-status/dialogue.h"

#include <utility>

#include "connector/cmd/test-status/record_format.h"

namespace tallyjet::test_status {

Answer JudgeAnswer(std::string_view line) {
  if (line.empty() || line == "y" || line == "Y") return Answer::kCollect;
  if (line == "n" || line == "N") return Answer::kStop;
  return Answer::kAskAgain;
}

void RunDialogue(statusRead first, LineReader& in,
                 const std::function<void(std::string_view)>& write,
                 const std::function<statusRead()>& read_status) {
  statusRead previous = std::move(first);
  while (true) {
    write(kPrompt);
    std::optional<std::string> line = in.ReadLine();
    if (!line) return;
    switch (JudgeAnswer(*line)) {
      case Answer::kStop:
        return;
      case Answer::kAskAgain:
        // Leaves only the switch; the loop then prompts again.
        break;
      case Answer::kCollect: {
        statusRead next = read_status();
        write(FormatDelta(previous, next));
        // Done after FormatDelta, which needs both reads. The next delta is then taken against
        // this read, not the first one.
        previous = std::move(next);
        break;
      }
    }
  }
}

}  // namespace tallyjet::test_status
