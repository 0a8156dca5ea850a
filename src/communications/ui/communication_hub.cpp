// communication_hub
