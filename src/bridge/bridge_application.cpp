/*
 * Routes HTTP requests to registered handlers in two stages. admit runs the boundary check on
 * origin, content type, preflight headers and rate, then resolves the route and method. It either
 * returns a finished reply or reports whether a body should be read. answer resolves the route
 * again, turns away JSON that is nested too deeply, and invokes the handler. Database handlers get
 * a fresh connection per request, and any transaction they leave open is committed when the status
 * is below 400 and rolled back otherwise or on an exception. Registration throws once frozen_ is
 * set, and unexpected exceptions become logged 500 replies.
 */
#include "bridge/bridge_application.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <stdexcept>

#include <sqlite3.h>

#include "bridge/json_nesting.h"
#include "bridge/request_boundary.h"
#include "bridge/static_files.h"
#include "common/database.h"
#include "common/error_reference.h"

namespace qv::bridge {

namespace {

// The comparison is case-sensitive and HEAD shares the GET endpoint. An unknown name such as "get"
// or "DELETE" maps to nothing: admit answers it with 405 on a known path, and answer with 404.
std::optional<Method> parse_method(std::string_view method) {
    if (method == "GET" || method == "HEAD") {
        return Method::Get;
    }
    if (method == "POST") {
        return Method::Post;
    }
    if (method == "PUT") {
        return Method::Put;
    }
    if (method == "PATCH") {
        return Method::Patch;
    }
    if (method == "OPTIONS") {
        return Method::Options;
    }
    return std::nullopt;
}

// Only these three methods make admit report that a body is expected.
bool takes_body(Method method) {
    return method == Method::Post || method == Method::Put || method == Method::Patch;
}

template <typename Route>
std::string allowed_methods(const Route& route) {
    // OPTIONS is always listed, even when the route has no OPTIONS endpoint, because admit answers
    // such a preflight itself.
    std::vector<std::string> names = {"OPTIONS"};
    for (const auto& [method, endpoint] : route) {
        switch (method) {
            case Method::Get:
                names.insert(names.end(), {"GET", "HEAD"});
                break;
            case Method::Post:
                names.emplace_back("POST");
                break;
            case Method::Put:
                names.emplace_back("PUT");
                break;
            case Method::Patch:
                names.emplace_back("PATCH");
                break;
            case Method::Options:
                break;
        }
    }
    // Sorting keeps the header independent of map order. For example, a route with GET and POST
    // gives "GET, HEAD, OPTIONS, POST".
    std::sort(names.begin(), names.end());
    std::string allow;
    for (const auto& name : names) {
        allow += (allow.empty() ? "" : ", ") + name;
    }
    return allow;
}

// Header names are compared ASCII case-insensitively and the first match wins, so later copies of
// a repeated header are ignored. The returned view points into headers, which must outlive it.
std::optional<std::string_view> header_value(const HeaderList& headers, std::string_view name) {
    for (const auto& [key, value] : headers) {
        if (std::equal(key.begin(), key.end(), name.begin(), name.end(), [](char a, char b) {
                return std::tolower(static_cast<unsigned char>(a)) ==
                       std::tolower(static_cast<unsigned char>(b));
            })) {
            return std::string_view(value);
        }
    }
    return std::nullopt;
}

// Ends whatever transaction the handler left open on its connection.
void finish_transaction(SQLite::Database& db, bool commit) {
    // sqlite3_get_autocommit returns zero only while a transaction is open. A handler that
    // committed, or never began one, causes no statement here.
    if (sqlite3_get_autocommit(db.getHandle()) == 0) {
        db.exec(commit ? "COMMIT" : "ROLLBACK");
    }
}

}  // namespace

BridgeApplication::BridgeApplication(std::filesystem::path database_file, app_log::Logger& logger,
                                     RateBucket& rate_events)
    : database_file_(std::move(database_file)), logger_(logger), rate_events_(rate_events) {}

void BridgeApplication::add_route(Method method, const std::string& path, DatabaseHandler handler,
                                  UnreadableBodyAnswer unreadable_body) {
    add_endpoint(method, path, Endpoint{std::move(handler), {}, std::move(unreadable_body)});
}

void BridgeApplication::add_route_without_database(Method method, const std::string& path,
                                                   PlainHandler handler,
                                                   UnreadableBodyAnswer unreadable_body) {
    add_endpoint(method, path, Endpoint{{}, std::move(handler), std::move(unreadable_body)});
}

void BridgeApplication::add_quick_route(Method method, const std::string& path, PlainHandler handler,
                                        UnreadableBodyAnswer unreadable_body) {
    add_endpoint(method, path, Endpoint{{}, std::move(handler), std::move(unreadable_body), true});
}

void BridgeApplication::add_static_file(const std::string& path, std::filesystem::path folder,
                                        std::string file_name) {
    add_route_without_database(Method::Get, path,
                               [folder = std::move(folder), file_name = std::move(file_name)](
                                   const RequestView&) { return static_file_reply(folder, file_name); });
}

void BridgeApplication::add_static_folder(const std::string& prefix, std::filesystem::path folder) {
    if (frozen_) {
        throw std::logic_error("bridge routes are fixed once a listener has started");
    }
    // Requiring both slashes makes the prefix match whole path segments. For example, "/app/"
    // matches "/app/x.js" but not "/apps/x".
    if (prefix.empty() || prefix.front() != '/' || prefix.back() != '/') {
        throw std::invalid_argument("a static folder prefix starts and ends with '/'");
    }
    const auto same = [&prefix](const auto& entry) { return entry.first == prefix; };
    if (std::any_of(prefix_routes_.begin(), prefix_routes_.end(), same)) {
        throw std::logic_error("static folder prefix registered twice");
    }
    Route route;
    // The rest of the path after the prefix is the file name given to static_file_reply. For
    // example, "/app/css/a.css" under "/app/" gives "css/a.css".
    route[Method::Get].plain = [prefix, folder = std::move(folder)](const RequestView& request) {
        return static_file_reply(folder, std::string_view(request.path()).substr(prefix.size()));
    };
    prefix_routes_.emplace_back(prefix, std::move(route));
    // Ordering longest first makes find_route pick the most specific folder. With "/a/" and
    // "/a/b/" registered, "/a/b/c" goes to "/a/b/".
    std::sort(prefix_routes_.begin(), prefix_routes_.end(),
              [](const auto& a, const auto& b) { return a.first.size() > b.first.size(); });
}

void BridgeApplication::add_endpoint(Method method, const std::string& path, Endpoint endpoint) {
    if (frozen_) {
        throw std::logic_error("bridge routes are fixed once a listener has started");
    }
    if (path.empty() || path.front() != '/') {
        throw std::invalid_argument("a route path starts with '/'");
    }
    // operator[] creates the path's route on first use. A different method on the same path joins
    // that route, while a repeated method throws.
    auto& route = exact_routes_[path];
    if (!route.emplace(method, std::move(endpoint)).second) {
        throw std::logic_error("route method registered twice");
    }
}

const BridgeApplication::Route* BridgeApplication::find_route(const std::string& path) const {
    // An exact path always wins over static folder prefixes, which are then tried longest first.
    if (const auto exact = exact_routes_.find(path); exact != exact_routes_.end()) {
        return &exact->second;
    }
    for (const auto& [prefix, route] : prefix_routes_) {
        if (path.starts_with(prefix)) {
            return &route;
        }
    }
    return nullptr;
}

BridgeApplication::Admission BridgeApplication::admit(const IncomingRequest& request) {
    try {
        const BoundaryRequest boundary{
            .listener = request.listener,
            .method = request.method,
            .path = request.path,
            .origin = header_value(request.headers, "Origin"),
            .content_type = header_value(request.headers, "Content-Type"),
            .preflight_method = header_value(request.headers, "Access-Control-Request-Method").value_or(""),
            .preflight_headers = header_value(request.headers, "Access-Control-Request-Headers").value_or(""),
            .client_address = request.client_address,
        };
        // The boundary check comes before route lookup, so a refused request gets the boundary's
        // reply even for a path that does not exist.
        if (auto refusal = check_request_boundary(boundary, rate_events_)) {
            return {std::move(refusal), false};
        }

        const Route* route = find_route(request.path);
        if (route == nullptr) {
            return {Reply::failure(404, NOT_FOUND_MESSAGE), false};
        }
        const auto method = parse_method(request.method);
        // An unknown method name on an existing route also lands here and gets 405 with the Allow
        // list. OPTIONS without its own endpoint gets 200 with that list, as a preflight answer.
        if (!method || !route->contains(*method)) {
            Reply reply = method == Method::Options ? Reply::empty(200)
                                                    : Reply::failure(405, METHOD_NOT_ALLOWED_MESSAGE);
            reply.headers.emplace_back("Allow", allowed_methods(*route));
            return {std::move(reply), false};
        }
        return {std::nullopt, takes_body(*method)};
    } catch (...) {
        return {internal_error(std::current_exception()), false};
    }
}

Reply BridgeApplication::answer(const IncomingRequest& request, std::string_view body) {
    // Route and method are looked up again instead of being carried over from admit. A missing
    // route or unknown method gives 404 here, and a known path without that method gives 405.
    const Route* route = find_route(request.path);
    const auto method = parse_method(request.method);
    if (route == nullptr || !method) {
        return Reply::failure(404, NOT_FOUND_MESSAGE);
    }
    const auto endpoint = route->find(*method);
    if (endpoint == route->end()) {
        return Reply::failure(405, METHOD_NOT_ALLOWED_MESSAGE);
    }
    // A body nested too deeply never reaches the handler. The endpoint's unreadable_body answer is
    // used when set, and a plain 400 otherwise.
    if (json_nesting_exceeds(body)) {
        try {
            if (!endpoint->second.unreadable_body) {
                return Reply::failure(400, UNREADABLE_REQUEST_MESSAGE);
            }
            const RequestView view(request.listener, request.method, request.path, body,
                                   request.client_address, request.headers);
            return endpoint->second.unreadable_body(view);
        } catch (...) {
            return internal_error(std::current_exception());
        }
    }
    return invoke(endpoint->second, request, body);
}

// True only for endpoints added with add_quick_route; unknown paths and methods are never quick.
bool BridgeApplication::answers_quickly(const IncomingRequest& request) const {
    const Route* route = find_route(request.path);
    const auto method = parse_method(request.method);
    if (route == nullptr || !method) {
        return false;
    }
    const auto endpoint = route->find(*method);
    return endpoint != route->end() && endpoint->second.quick;
}

Reply BridgeApplication::invoke(const Endpoint& endpoint, const IncomingRequest& request,
                                std::string_view body) {
    try {
        const RequestView view(request.listener, request.method, request.path, body, request.client_address,
                               request.headers);
        // Plain handlers, including static files, get no database connection.
        if (!endpoint.with_database) {
            return endpoint.plain(view);
        }
        // Each request opens its own connection, which closes when db leaves scope, after the
        // transaction has been finished.
        const auto db = open_connection();
        Reply reply;
        try {
            reply = endpoint.with_database(view, *db);
        } catch (...) {
            try {
                finish_transaction(*db, false);
            } catch (...) {
                // Closing the connection below rolls back what could not be rolled back here.
            }
            throw;
        }
        // The reply status alone decides the outcome. For example, 201 commits, and 409 rolls back
        // whatever the handler wrote.
        finish_transaction(*db, reply.status < 400);
        return reply;
    } catch (...) {
        return internal_error(std::current_exception());
    }
}

// Only the exception's type name is logged. If logging or building the reply throws, an empty 500
// reply is returned instead, so nothing escapes.
Reply BridgeApplication::internal_error(const std::exception_ptr& error) noexcept {
    try {
        // Only the type name: messages can carry request content, paths or e-mail addresses.
        logger_.error("Internal bridge error (" + error_reference::error_type_name(error) + ").");
        return Reply::failure(500, INTERNAL_ERROR_MESSAGE);
    } catch (...) {
        return Reply::empty(500);
    }
}

std::unique_ptr<SQLite::Database> BridgeApplication::open_connection() const {
    return db::open_connection(database_file_);
}

}  // namespace qv::bridge
