// bridge_server_test
