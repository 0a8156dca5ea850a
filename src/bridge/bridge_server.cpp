// bridge_server
