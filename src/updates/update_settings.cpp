// update_settings
