// The fallback definition for any printer: the Printer MIB's lifetime count
// of marker 1, and nothing else.

#include "connector/snmpcollector/devices/builtin_device_defs.h"

namespace tallyjet::snmpcollector::devices {

DeviceDef DefaultDeviceDef() {
  return DeviceDef{
      .Name = "device_def_default",
      .Counters =
          {
              .TotalOutput =
                  {
                      .Total = "{.1.3.6.1.2.1.43.10.2.1.4.1.1}",
                  },
          },
  };
}

}  // namespace tallyjet::snmpcollector::devices
