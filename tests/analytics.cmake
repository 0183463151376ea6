# Tests of this area are registered here.

# The JSON body writer and the stored-consent reading rules.
orvalis_add_test(test_json_writer SOURCES core/test_json_writer.cpp)
orvalis_add_test(test_consent SOURCES core/test_consent.cpp)

# The tracker against a local HTTP endpoint of the tests' own.
orvalis_add_test(test_tracker
  SOURCES analytics/test_tracker.cpp analytics/test_tracker_server.cpp analytics/test_tracker_server.h
          support/test_resolver.cpp
  LIBS ${CMAKE_DL_LIBS})

# A post in flight at the end of the application; runs a helper program.
add_executable(test_tracker_exit_helper analytics/test_tracker_exit_helper.cpp support/test_resolver.cpp)
target_link_libraries(test_tracker_exit_helper PRIVATE orvalis_analytics ${CMAKE_DL_LIBS})
orvalis_add_test(test_tracker_exit
  SOURCES analytics/test_tracker_exit.cpp analytics/test_tracker_server.cpp analytics/test_tracker_server.h)
add_dependencies(test_tracker_exit test_tracker_exit_helper)
target_compile_definitions(test_tracker_exit PRIVATE
  ORVALIS_TRACKER_EXIT_HELPER="$<TARGET_FILE:test_tracker_exit_helper>")

# The consent dialog, the start-up gate and Help > Privacy Settings.
orvalis_add_test(test_privacy_dialog SOURCES analytics/test_privacy_dialog.cpp)
