orvalis_add_test(test_window SOURCES gui/test_window.cpp)
