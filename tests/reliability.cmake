# Reliability gates: a long run of the device cycle that must not grow the
# process, the analytics endpoint failing in every way we know of, and the
# keyboard vanishing where test_device_link does not look. docs/RELIABILITY.md
# lists every fault tried and where. Run them alone with `ctest -L reliability`.

# Connect, load, save and disconnect, 300 times against the simulator at
# 115200 baud; open descriptors, threads, resident memory and the heap stay
# flat. About a minute, with or without sanitizers.
orvalis_add_test(test_soak SOURCES reliability/test_soak.cpp LABELS reliability TIMEOUT 600)

# The endpoint refusing, hanging, answering 500 or presenting a certificate
# that does not verify, over HTTPS; test-only certificates in reliability/tls.
orvalis_add_test(test_analytics_faults
  SOURCES reliability/test_analytics_faults.cpp reliability/tls_endpoint.cpp reliability/tls_endpoint.h
  LIBS Qt6::Network
  LABELS reliability)
target_include_directories(test_analytics_faults PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/reliability)
target_compile_definitions(test_analytics_faults PRIVATE
  ORVALIS_RELIABILITY_TLS_DIR="${CMAKE_CURRENT_SOURCE_DIR}/reliability/tls")

# A keyboard that vanishes (while idle, during the load, during a save) costs
# no CPU afterwards, and a save that loses it is reported once.
orvalis_add_test(test_device_faults SOURCES reliability/test_device_faults.cpp LABELS reliability)

# Proof that the ThreadSanitizer run still sees our code: a deliberate race
# must be reported under the options the suite runs with.
if(ORVALIS_SANITIZE STREQUAL "thread")
  add_executable(tsan_canary_helper reliability/tsan_canary_helper.cpp)
  target_link_libraries(tsan_canary_helper PRIVATE Qt6::Core)
  orvalis_add_test(test_tsan_canary SOURCES reliability/test_tsan_canary.cpp LABELS reliability)
  add_dependencies(test_tsan_canary tsan_canary_helper)
  target_compile_definitions(test_tsan_canary PRIVATE
    ORVALIS_TSAN_CANARY_HELPER="$<TARGET_FILE:tsan_canary_helper>")
endif()
