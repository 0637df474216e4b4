# The vehicle-detector driver's frame cutter and decoder, fed in chunks.
pnx_add_fuzzer(fuzz_detector_frames ${CMAKE_CURRENT_SOURCE_DIR}/detector_frames_fuzz.cpp)
target_link_libraries(fuzz_detector_frames PRIVATE detectorlink_core)
