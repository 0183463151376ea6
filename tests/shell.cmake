orvalis_add_test(test_window SOURCES gui/test_window.cpp)

add_executable(orvalis-screenshot support/screenshot.cpp)
target_link_libraries(orvalis-screenshot PRIVATE Qt6::Gui)

add_test(NAME test_program_on_screen
  COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/gui/test_program_on_screen.sh
          $<TARGET_FILE:orvalis> $<TARGET_FILE:orvalis-screenshot> ${CMAKE_BINARY_DIR}/screenshots)
set_tests_properties(test_program_on_screen PROPERTIES TIMEOUT 120 ENVIRONMENT "${ORVALIS_TEST_ENV}")

orvalis_add_test(test_icon_file SOURCES gui/test_icon_file.cpp)
target_compile_definitions(test_icon_file PRIVATE ORVALIS_ICON_PATH="${PROJECT_SOURCE_DIR}/assets/keyboard_icon.ico")
