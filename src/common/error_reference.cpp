// error_reference
