// Prints the installation identity of the folder given as the first argument.
#include <iostream>

#include "common/errors.h"
#include "support/identity.h"

int main(int argc, char** argv) {
    if (argc < 2) {
        return 2;
    }
    try {
        auto service = qv::identity::create_identity_service(argv[1]);
        std::cout << service->get_or_create().installation_id << std::endl;
        return 0;
    } catch (const qv::Error& e) {
        std::cerr << e.type_name() << std::endl;
        return 1;
    }
}
