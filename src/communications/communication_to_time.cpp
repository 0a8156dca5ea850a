// communication_to_time
