# The multimeter's byte stream: packet cutting with resynchronisation and
# the display decoder.
pnx_add_fuzzer(fuzz_meter_packets ${CMAKE_CURRENT_SOURCE_DIR}/meter_packets_fuzz.cpp)
target_link_libraries(fuzz_meter_packets PRIVATE meterline_protocol)
