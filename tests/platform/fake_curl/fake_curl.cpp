// Stands in for libcurl under its file name, defining none of its functions: what a damaged or
// foreign library in the search path looks like to the program.
extern "C" __attribute__((visibility("default"))) int qv_fake_curl_version() { return 4; }
