#pragma once

// Runs the windowed application; returns when its event loop ends.
int runWindowed(int argc, char** argv);
