// schema_test
