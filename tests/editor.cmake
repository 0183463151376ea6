# Tests of this area are registered here.
orvalis_add_test(test_key_names SOURCES core/test_key_names.cpp)
orvalis_add_test(test_capture SOURCES gui/test_capture.cpp)
orvalis_add_test(test_presets SOURCES gui/test_presets.cpp)
