// communication_defaults_dialog
