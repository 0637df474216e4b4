# The PowerLinc interface's 8-byte reports: addresses and commands heard on
# the power line, extended codes in two halves and the line's status.
pnx_add_fuzzer(fuzz_plink_reports ${CMAKE_CURRENT_SOURCE_DIR}/plink_reports_fuzz.cpp)
target_link_libraries(fuzz_plink_reports PRIVATE linkusb_core)
