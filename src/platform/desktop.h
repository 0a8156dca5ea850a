#pragma once
// Opening files, folders and web addresses with the desktop's default handler.
#include <filesystem>
#include <string>

namespace qv::platform {

class Desktop {
public:
    virtual ~Desktop() = default;
    virtual bool open_path(const std::filesystem::path& path) = 0;
    virtual bool open_url(const std::string& url) = 0;
};

class QtDesktop final : public Desktop {
public:
    bool open_path(const std::filesystem::path& path) override;
    bool open_url(const std::string& url) override;
};

}  // namespace qv::platform
