// rate_limiter
