// communication_to_time_test
