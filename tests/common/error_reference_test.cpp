// error_reference_test
