#pragma once

#include "shell/services.h"

#include <atomic>

namespace vistaloom {

/// The desktop's CLIPBOARD selection through GTK. Called from command tasks: each request runs on the
/// main thread, asynchronously, and the task waits for its answer (GTK gives up on an owner that never
/// answers, so a wait always ends).
class GtkSystemClipboard final : public SystemClipboard {
public:
    std::vector<std::string> targets() override;
    std::optional<std::string> read(const std::string& target) override;
    Status write(const std::string& target, std::string bytes) override;
    bool holds_own_copy() override { return m_own->load(); }

private:
    // Shared with the content GTK holds, whose clear callback may come after this object is gone.
    std::shared_ptr<std::atomic<unsigned>> m_own = std::make_shared<std::atomic<unsigned>>(0);
};

} // namespace vistaloom
