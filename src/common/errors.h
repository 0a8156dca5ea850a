#pragma once
// The typed failures of the application. Each carries one user-readable sentence; boundaries
// (dialog actions, HTTP handlers, worker threads) decide how it is shown. Every failure captures
// the call stack where it was thrown, so an unexpected one can be reported with its frames.
#include <stdexcept>
#include <string>

#include "common/stack_trace.h"

namespace qv {

class Error : public std::runtime_error {
public:
    explicit Error(const std::string& message);
    // The class name used in correlation records ("ValidationError", ...).
    virtual const char* type_name() const noexcept { return "Error"; }
    const RawStack& stack() const noexcept { return stack_; }

private:
    RawStack stack_;
};

#define QV_DECLARE_ERROR(Name, Base)                                    \
    class Name : public Base {                                          \
    public:                                                             \
        using Base::Base;                                               \
        const char* type_name() const noexcept override { return #Name; } \
    }

QV_DECLARE_ERROR(ValidationError, Error);     // refused input
QV_DECLARE_ERROR(ConstraintError, Error);     // uniqueness and referential rules
QV_DECLARE_ERROR(NotFoundError, Error);       // a record that does not exist
QV_DECLARE_ERROR(PayloadError, Error);        // a malformed request body
QV_DECLARE_ERROR(FileError, Error);           // reading, writing or replacing a file
QV_DECLARE_ERROR(OsError, Error);             // an operating-system service failed
QV_DECLARE_ERROR(DatabaseError, Error);       // a database statement failed
QV_DECLARE_ERROR(UpdateError, Error);         // update catalog, download or verification
QV_DECLARE_ERROR(UpdateCancelled, UpdateError);  // the user cancelled an update download
QV_DECLARE_ERROR(CertificateError, Error);    // the local HTTPS certificate
QV_DECLARE_ERROR(IdentityError, Error);       // the installation identity cannot be used
QV_DECLARE_ERROR(IdentityVersionError, IdentityError);  // identity written by another version

#undef QV_DECLARE_ERROR

}  // namespace qv
