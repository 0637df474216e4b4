# The Z-Wave driver's frame receiver and its handling of every frame.
pnx_add_fuzzer(fuzz_meshline_frames ${CMAKE_CURRENT_SOURCE_DIR}/meshline_frames_fuzz.cpp)
target_link_libraries(fuzz_meshline_frames PRIVATE meshline_core)
