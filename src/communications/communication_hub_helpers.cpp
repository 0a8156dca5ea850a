// communication_hub_helpers
