// certificate_dialogs
