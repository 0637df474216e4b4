# The board driver's reading of what a board sends (framing into lines and
# reading address=value) and its lines for the host's commands.
pnx_add_fuzzer(fuzz_board_lines ${CMAKE_CURRENT_SOURCE_DIR}/board_lines_fuzz.cpp)
target_link_libraries(fuzz_board_lines PRIVATE boardline_core)
