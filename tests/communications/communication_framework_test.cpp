// communication_framework_test
