// rate_limiter_test
