# The Vizia interface's reply lines: line cutting and status-line reading.
pnx_add_fuzzer(fuzz_vizia_lines ${CMAKE_CURRENT_SOURCE_DIR}/vizia_lines_fuzz.cpp)
target_link_libraries(fuzz_vizia_lines PRIVATE meshascii_core)
