// communication_hub_helpers_test
