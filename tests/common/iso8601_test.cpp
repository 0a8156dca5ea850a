// iso8601_test
