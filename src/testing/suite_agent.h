// SuiteAgent: one test agent (SnmpsimAgent, NetSnmpAgent) shared by every
// test of a suite, since each takes a second or two to start.
//
//   class InteropTest : public ::testing::Test {
//    protected:
//     static void SetUpTestSuite() {
//       agent_.Start(SnmpsimAgent::Start(kAgentIp, recording));
//     }
//     static void TearDownTestSuite() { agent_.Stop(); }
//     void SetUp() override { ASSERT_TRUE(agent_.running()) << agent_.error();
//     } static SuiteAgent<SnmpsimAgent> agent_;
//   };
//   SuiteAgent<SnmpsimAgent> InteropTest::agent_;
//
// A suite whose agent did not start fails each of its tests with the
// reason. Holds raw pointers, so that a static one needs no destructor at
// exit: Stop is what ends the agent.
#ifndef TALLYJET_TESTING_SUITE_AGENT_H_
#define TALLYJET_TESTING_SUITE_AGENT_H_

#include <memory>
#include <string>

#include "utils/result.h"

namespace tallyjet::testing {

template <typename Agent>
class SuiteAgent {
 public:
  void Start(Result<std::unique_ptr<Agent>> started) {
    if (started.ok()) {
      agent_ = std::move(started).value().release();
    } else {
      error_ = new std::string(started.error().message());
    }
  }
  void Stop() {
    delete agent_;
    agent_ = nullptr;
    delete error_;
    error_ = nullptr;
  }
  bool running() const { return agent_ != nullptr; }
  // Why the agent did not start; empty while it runs.
  std::string error() const {
    return error_ != nullptr ? *error_ : std::string();
  }

 private:
  Agent* agent_ = nullptr;
  std::string* error_ = nullptr;
};

}  // namespace tallyjet::testing

#endif  // TALLYJET_TESTING_SUITE_AGENT_H_
