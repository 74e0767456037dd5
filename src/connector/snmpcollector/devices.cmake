# Device knowledge: device definitions and their registry, the fourteen
# built-in definitions with their vendor probes and supply hooks, supplies
# and their vocabulary, and the package's start-up.
add_subdirectory(tables)
add_subdirectory(expression)

add_library(tallyjet_devices STATIC
  builtin_device_defs.cc
  device_def.cc
  device_def_canon.cc
  device_def_default.cc
  device_def_hp.cc
  device_def_hpm277.cc
  device_def_konica.cc
  device_def_kyocera.cc
  device_def_lexmark.cc
  device_def_ricoh.cc
  device_def_riso.cc
  device_def_samsung.cc
  device_def_sharp.cc
  device_def_toshiba.cc
  device_def_xerox.cc
  expression_tokens.cc
  install_date.cc
  startup.cc
  supply.cc
  supply_vocabulary.cc
  vendor_lookup.cc
)
target_link_libraries(tallyjet_devices PUBLIC
  tallyjet_tables tallyjet_expression tallyjet_snmp tallyjet_tjlog
  tallyjet_perturbation nlohmann_json::nlohmann_json)

tallyjet_test(device_def_test SOURCES device_def_test.cc
              LIBS tallyjet_devices)
tallyjet_test(builtin_device_defs_test SOURCES builtin_device_defs_test.cc
              LIBS tallyjet_devices)
tallyjet_test(vendor_test
  SOURCES vendor_probes_test.cc hp_supplies_test.cc install_date_test.cc
          supply_test.cc supply_vocabulary_test.cc
  LIBS tallyjet_devices tallyjet_testing)
# Runs snmpsimd on 127.0.0.4:161.
tallyjet_test(hp_snmpsim_test SOURCES hp_snmpsim_test.cc
              LIBS tallyjet_devices tallyjet_testing)
