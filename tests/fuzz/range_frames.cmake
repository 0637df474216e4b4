# The range finder's frame cutter and most-frequent-value filter.
pnx_add_fuzzer(fuzz_range_frames ${CMAKE_CURRENT_SOURCE_DIR}/range_frames_fuzz.cpp)
target_link_libraries(fuzz_range_frames PRIVATE rangefinder_core)
