// communications_ui_test
