// The addresses of a simulated fleet and which of them stay silent.
//
//   auto addresses = FleetAddresses("127.1.0.1", 1000);  // .1.0.1 to .1.3.232
//   bool off = IsSilent(9, 0.1);                          // every 10th: true
//
// Plain functions; no state.
#ifndef TALLYJET_TESTING_RECORDING_AGENT_FLEET_H_
#define TALLYJET_TESTING_RECORDING_AGENT_FLEET_H_

#include <cstddef>
#include <string>
#include <vector>

#include "utils/result.h"

namespace tallyjet::testing {

// `count` consecutive IPv4 addresses, `first` and upward. Fails with
// "bad address <first>" when `first` is not an IPv4 dotted quad, and
// "<count> addresses from <first> pass 255.255.255.255".
Result<std::vector<std::string>> FleetAddresses(const std::string& first,
                                                size_t count);

// Whether fleet member `index` (from 0) is silent when a `share` (0 to 1,
// read to millionths) of the fleet is. The silent members are spread evenly
// and chosen the same way every run: among the first n members,
// floor(n * share) are silent, so a share of 0.1 silences members 9, 19, ...
bool IsSilent(size_t index, double share);

}  // namespace tallyjet::testing

#endif  // TALLYJET_TESTING_RECORDING_AGENT_FLEET_H_
