#pragma once

#include <filesystem>
#include <string>

namespace vistaloom::testing {

/// A fresh folder under the system's temporary folder, removed with everything in it at the end.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return m_path; }
    /// Creates the file (and its folders) with the given content; returns its path.
    std::string write(const std::string& relative, const std::string& content = "") const;
    std::string mkdir(const std::string& relative) const;
    std::string operator/(const std::string& relative) const { return (m_path / relative).string(); }

private:
    std::filesystem::path m_path;
};

} // namespace vistaloom::testing
