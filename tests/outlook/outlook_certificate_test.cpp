// outlook_certificate_test
