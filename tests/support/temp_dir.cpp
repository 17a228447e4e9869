/*
 * Makes a unique folder with mkdtemp, keeps its canonical path, and removes it with everything
 * inside in the destructor. write and mkdir create any missing parent folders first.
 */
#include "tests/support/temp_dir.h"

#include <fstream>
#include <stdexcept>
#include <stdlib.h>

namespace vistaloom::testing {

TempDir::TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "vistaloom-test-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) {
        throw std::runtime_error("mkdtemp failed");
    }
    // Canonical, so tests compare with what the shell reports.
    m_path = std::filesystem::canonical(pattern);
}

TempDir::~TempDir() {
    std::error_code ec;
    // The error_code form keeps the destructor from throwing.
    std::filesystem::remove_all(m_path, ec);
}

std::string TempDir::write(const std::string& relative, const std::string& content) const {
    const auto file = m_path / relative;
    std::filesystem::create_directories(file.parent_path());
    // Binary mode writes the content byte for byte.
    std::ofstream(file, std::ios::binary) << content;
    return file.string();
}

std::string TempDir::mkdir(const std::string& relative) const {
    const auto folder = m_path / relative;
    std::filesystem::create_directories(folder);
    return folder.string();
}

} // namespace vistaloom::testing
