// app_log
