// app_log_test
