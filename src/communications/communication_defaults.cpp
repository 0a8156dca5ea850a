// communication_defaults
