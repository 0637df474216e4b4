# The CM19 transceiver's reports: acknowledgements, the ping's reply and
# radio, security and camera-mount frames through the radio parsers.
pnx_add_fuzzer(fuzz_cm19_reports ${CMAKE_CURRENT_SOURCE_DIR}/cm19_reports_fuzz.cpp)
target_link_libraries(fuzz_cm19_reports PRIVATE radiousb_core)
