// existing_time_entry_message
