# The thermostat driver's reading of the device's lines: framing, splitting
# into name and value, and the report or log line each one becomes.
pnx_add_fuzzer(fuzz_thermostat_lines ${CMAKE_CURRENT_SOURCE_DIR}/thermostat_lines_fuzz.cpp)
target_link_libraries(fuzz_thermostat_lines PRIVATE thermoline_core)
