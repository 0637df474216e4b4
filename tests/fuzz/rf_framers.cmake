# The radio drivers' input services: bit-count frames of the receiver and
# length-prefixed packets of the transceiver, through their parsers.
pnx_add_fuzzer(fuzz_rfreceiver_input ${CMAKE_CURRENT_SOURCE_DIR}/rfreceiver_input_fuzz.cpp)
target_link_libraries(fuzz_rfreceiver_input PRIVATE rfreceiver_core)
pnx_add_fuzzer(fuzz_rftransceiver_input ${CMAKE_CURRENT_SOURCE_DIR}/rftransceiver_input_fuzz.cpp)
target_link_libraries(fuzz_rftransceiver_input PRIVATE rftransceiver_core)
