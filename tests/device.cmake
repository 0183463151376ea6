orvalis_add_test(test_device_link SOURCES device/test_device_link.cpp LABELS threads)
