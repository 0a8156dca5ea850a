// communication_framework
