// decimal
