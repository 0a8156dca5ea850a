#pragma once
// The bridge's one HTTP application: the route table and the request rules shared by every
// listener. A listener hands each request head to `admit` (boundary and routing, no handler),
// reads the body when the route takes one, and hands the complete request to `answer` (the
// handler). Nothing here knows how HTTP travels.
#include <atomic>
#include <exception>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <SQLiteCpp/Database.h>

#include "bridge/bridge_reply.h"
#include "bridge/rate_limiter.h"
#include "common/app_log.h"

namespace qv::bridge {

// HEAD is answered by the GET handler; OPTIONS is answered automatically where a route has no
// handler of its own.
enum class Method { Get, Post, Put, Patch, Options };

// A handler with the request's own database connection. The connection is opened for this
// request only (5 s busy time-out, foreign keys on) and used on this thread only. The handler
// runs its own transaction (qv::db::Transaction) and commits before it returns, so it can raise
// signals after the commit; one still open when it returns is committed for answers below 400
// and rolled back otherwise, and on an exception. Either way the answer goes out afterwards.
using DatabaseHandler = std::function<Reply(const RequestView&, SQLite::Database&)>;
// A handler that does not touch the database.
using PlainHandler = std::function<Reply(const RequestView&)>;
// What a route that takes a body answers, without its handler running, to a body nesting deeper
// than MAX_JSON_NESTING_DEPTH: the answer the route gives to a body that is not JSON at all, so
// each route keeps its own envelope. Routes that give none answer 400 "The request could not be
// read.". It sees the request (its client address, say) but must not rely on the body.
using UnreadableBodyAnswer = std::function<Reply(const RequestView&)>;

// What a listener saw of one request, before the body.
struct IncomingRequest {
    ListenerKind listener = ListenerKind::LoopbackHttp;
    std::string method;
    std::string path;  // decoded, without the query
    std::string client_address;
    HeaderList headers;
};

class BridgeApplication {
public:
    // `logger` and `rate_events` must outlive the application.
    BridgeApplication(std::filesystem::path database_file, app_log::Logger& logger, RateBucket& rate_events);
    BridgeApplication(const BridgeApplication&) = delete;
    BridgeApplication& operator=(const BridgeApplication&) = delete;

    // Registration: every route is added before the first listener starts (the table is read
    // without a lock afterwards); adding later throws std::logic_error, and so does adding a
    // method twice for one path.
    void add_route(Method method, const std::string& path, DatabaseHandler handler,
                   UnreadableBodyAnswer unreadable_body = {});
    void add_route_without_database(Method method, const std::string& path, PlainHandler handler,
                                    UnreadableBodyAnswer unreadable_body = {});
    // A route answered on the listener's network thread instead of a worker: its handler must
    // not block, touch files or the database, and must do a small fixed amount of work (the
    // version facts, the health answer). Saves the hand-over to a worker and back.
    void add_quick_route(Method method, const std::string& path, PlainHandler handler,
                         UnreadableBodyAnswer unreadable_body = {});
    // GET `path` sends `file_name` from `folder`; the folder is looked at on every request, so
    // a missing folder answers 404.
    void add_static_file(const std::string& path, std::filesystem::path folder, std::string file_name);
    // GET `prefix` + relative path (prefix ending in "/") sends that file from `folder`;
    // anything that would leave the folder answers 404.
    void add_static_folder(const std::string& prefix, std::filesystem::path folder);

    // Ends registration; called by a listener when it starts.
    void freeze() { frozen_ = true; }

    // What a listener does with a request once its head has arrived.
    struct Admission {
        // The boundary's or the routing's answer (refusals, 405, automatic OPTIONS); no handler
        // runs and nothing more of the request is read.
        std::optional<Reply> answer;
        // Admitted for a handler that takes the body (POST, PUT, PATCH): read it, refusing
        // bodies over REQUEST_BODY_LIMIT with 413, then call `answer`. Otherwise call `answer`
        // with an empty body.
        bool reads_body = false;
    };
    // Boundary and routing only: no input or output beyond the rate buckets, cheap enough for a
    // listener's network thread. Each request is admitted once (the LAN rate limit counts it).
    Admission admit(const IncomingRequest& request);
    // Runs the handler of an admitted request. A body nesting deeper than
    // MAX_JSON_NESTING_DEPTH never reaches the handler: the route's UnreadableBodyAnswer is
    // given instead.
    Reply answer(const IncomingRequest& request, std::string_view body);
    // True when the request's route was added with add_quick_route.
    bool answers_quickly(const IncomingRequest& request) const;

    // The generic 500 answer for a failure nobody handled; logs only the failure's type name.
    Reply internal_error(const std::exception_ptr& error) noexcept;

    // A new connection to the application's database for the calling thread.
    std::unique_ptr<SQLite::Database> open_connection() const;

private:
    struct Endpoint {
        DatabaseHandler with_database;
        PlainHandler plain;
        UnreadableBodyAnswer unreadable_body;
        bool quick = false;
    };
    using Route = std::map<Method, Endpoint>;

    void add_endpoint(Method method, const std::string& path, Endpoint endpoint);
    const Route* find_route(const std::string& path) const;
    Reply invoke(const Endpoint& endpoint, const IncomingRequest& request, std::string_view body);

    std::filesystem::path database_file_;
    app_log::Logger& logger_;
    RateBucket& rate_events_;
    std::atomic<bool> frozen_{false};
    std::map<std::string, Route> exact_routes_;
    std::vector<std::pair<std::string, Route>> prefix_routes_;  // longest prefix first
};

}  // namespace qv::bridge
