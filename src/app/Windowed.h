#pragma once

#include <future>

// Runs the windowed application; returns when its event loop ends. The
// window's fonts are read once `fontconfigRead`, when valid, is done.
int runWindowed(int argc, char** argv, std::shared_future<void> fontconfigRead = {});
