// outlook_certificate
