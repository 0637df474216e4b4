# The light bridge driver's reading of the bridge's replies: cutting the
# reply into a JSON object, every light's JSON into a light's state (and its
# report) and a refusal into the words of its log line.
pnx_add_fuzzer(fuzz_bridge_replies ${CMAKE_CURRENT_SOURCE_DIR}/bridge_replies_fuzz.cpp)
target_link_libraries(fuzz_bridge_replies PRIVATE lampbridge_core)
