#pragma once

#include "shell/services.h"

#include <gtk/gtk.h>

namespace vistaloom {

/// Native (portal-friendly) file choosers. Called from command tasks: the dialog runs on the main thread
/// and the task waits for the user's answer.
class GtkDialogs final : public Dialogs {
public:
    void set_parent(GtkWindow* parent) { m_parent = parent; }
    std::optional<std::string> show(const DialogRequest& request) override;

private:
    GtkWindow* m_parent = nullptr;
};

} // namespace vistaloom
