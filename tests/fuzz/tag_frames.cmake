# The tag readers' frame cutters: Parallax line frames and Orvo blank-ended frames.
pnx_add_fuzzer(fuzz_tag_frames ${CMAKE_CURRENT_SOURCE_DIR}/tag_frames_fuzz.cpp)
target_link_libraries(fuzz_tag_frames PRIVATE tagreader_core)
