// communication_details_dialog
