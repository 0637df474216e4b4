# The CM15 input service: powerline uploads, radio frames, status reports.
pnx_add_fuzzer(fuzz_cm15_input ${CMAKE_CURRENT_SOURCE_DIR}/cm15_input_fuzz.cpp)
target_link_libraries(fuzz_cm15_input PRIVATE powerusb_core)
