# The C drivers' host-packet path: cutting the host stream into packets
# however it arrives, and each packet through the dispatch into a driver.
pnx_add_fuzzer(fuzz_c_host_packets ${CMAKE_CURRENT_SOURCE_DIR}/c_host_packets_fuzz.cpp)
target_link_libraries(fuzz_c_host_packets PRIVATE lineio_core)
