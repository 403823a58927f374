#pragma once

// The label agent (quorvel-io --agent): keeps the labels on the audio server
// while no window does, with no window and on Qt Core alone. It runs on the
// backend named (--audio=, QVIO_AUDIO), else on the first whose server
// answers, waiting for one. Its backend reconnects when the server comes back,
// puts recorded labels back on ports that come back and records what other
// programs change (audio/LabelRules). One agent runs per user and server;
// SIGTERM and SIGINT end it cleanly.
// Returns the process's exit status.
int runAgent(int argc, char** argv);
