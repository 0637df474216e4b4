# The controller driver's handling of long-poll replies: parsing, devices,
# scenes, PIN codes and the values echoed in the next request.
pnx_add_fuzzer(fuzz_vera_poll_reply ${CMAKE_CURRENT_SOURCE_DIR}/vera_poll_reply_fuzz.cpp)
target_link_libraries(fuzz_vera_poll_reply PRIVATE gatewaylink_core)
