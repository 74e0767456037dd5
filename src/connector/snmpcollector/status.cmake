# Status collection: the snapshot reader, the event channel, the clock seam,
# the crash logger and the status collector.
add_library(tallyjet_collector STATIC
  mib_data.cc
  clock.cc
  crash_logger.cc
  status_collector.cc
)
target_link_libraries(tallyjet_collector PUBLIC tallyjet_snmp tallyjet_tjlog
                      tallyjet_perturbation nlohmann_json::nlohmann_json)

tallyjet_test(mib_data_test SOURCES mib_data_test.cc
              LIBS tallyjet_collector tallyjet_testing)
tallyjet_test(channel_test SOURCES channel_test.cc LIBS tallyjet_utils
              LABELS tsan)
tallyjet_test(crash_logger_test SOURCES crash_logger_test.cc
              LIBS tallyjet_collector)
tallyjet_test(status_collector_test SOURCES status_collector_test.cc
              LIBS tallyjet_collector tallyjet_testing LABELS tsan)
# Runs snmpsimd on 127.0.0.3:161: needs root and the snmpsim package.
tallyjet_test(status_collector_snmpsim_test
              SOURCES status_collector_snmpsim_test.cc
              LIBS tallyjet_collector tallyjet_testing LABELS snmpsim)
