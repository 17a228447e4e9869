#pragma once

namespace vistaloom {

/// Builds and runs the application; returns the process exit code when the event loop ends.
int run(int argc, char** argv);

} // namespace vistaloom
