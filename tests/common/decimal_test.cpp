// decimal_test
