# Both host packet readers, their descriptions and the writers fed by them.
pnx_add_fuzzer(fuzz_packet_readers ${CMAKE_CURRENT_SOURCE_DIR}/packet_readers_fuzz.cpp)
target_link_libraries(fuzz_packet_readers PRIVATE pnx_hostlink)
