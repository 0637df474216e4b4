# The powerline interface's and the I/O device's line parsers, and the
# device commands built from host packets.
pnx_add_fuzzer(fuzz_line_interfaces ${CMAKE_CURRENT_SOURCE_DIR}/line_interfaces_fuzz.cpp)
target_link_libraries(fuzz_line_interfaces PRIVATE x10line_core ioline_core)
