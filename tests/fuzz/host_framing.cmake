# The host socket's framing under rows that take every setting, fed in chunks.
pnx_add_fuzzer(fuzz_host_framing ${CMAKE_CURRENT_SOURCE_DIR}/host_framing_fuzz.cpp)
target_link_libraries(fuzz_host_framing PRIVATE pnx_hostlink)
