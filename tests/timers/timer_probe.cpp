// Starts a timer on a case of the database given as the first argument, the way the application
// does (one committed transaction), then keeps it running with a heartbeat every second until it
// is killed. Prints "running" once the timer is committed.
#include <chrono>
#include <iostream>
#include <string>
#include <thread>

#include "common/clock.h"
#include "common/database.h"
#include "records/schema.h"
#include "timers/timers.h"

int main(int argc, char** argv) {
    if (argc < 3) {
        return 2;
    }
    qv::SystemClock clock;
    auto db = qv::db::open_connection(argv[1]);
    qv::schema::initialize_database(*db);
    {
        qv::db::Transaction transaction(*db);
        qv::timers::start_timer(*db, std::stoll(argv[2]), clock.now());
        transaction.commit();
    }
    std::cout << "running" << std::endl;
    for (;;) {
        std::this_thread::sleep_for(std::chrono::seconds(1));
        qv::db::Transaction transaction(*db);
        qv::timers::heartbeat(*db, clock.now());
        transaction.commit();
    }
}
