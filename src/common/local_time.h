#pragma once
// The broken-down local time of a moment: localtime_r on POSIX, localtime_s on Windows (whose C
// runtime has no localtime_r and whose localtime_s takes its arguments the other way round).
#include <ctime>

namespace qv {

inline std::tm local_calendar_time(std::time_t t) {
    std::tm local{};
#ifdef _WIN32
    localtime_s(&local, &t);
#else
    localtime_r(&t, &local);
#endif
    return local;
}

}  // namespace qv
